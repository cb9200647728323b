#include "jtag/backends/openocd/openocd_protocol.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace {

constexpr uint32_t kProbeBits = 2 * kChainTapIrBits;
constexpr const char* kHexDigits = "0123456789abcdef";

bool GetBit(const uint8_t* data, uint32_t k) {
  return ((data[k / 8] >> (k % 8)) & 1) != 0;
}

void PutBit(uint8_t* data, uint32_t k, bool value) {
  if (value) data[k / 8] |= static_cast<uint8_t>(1u << (k % 8));
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

std::string Repeat(char c, uint32_t bits) {
  return std::string((bits + 3) / 4, c);
}

// The hex string of `bits` bits with only the bits that exist set ("f" for 4 bits,
// "1f" for 5).
std::string AllOnesHex(uint32_t bits) {
  const std::vector<uint8_t> ones(BytesForBits(bits), 0xFF);
  return BitsToHex(ones.data(), bits);
}

// Whether the scans run as SVF (DR scans before the first IR scan, on a fresh chain)
// include one that reads.
bool SvfReads(std::span<const TScanRequest> scans, bool fresh) {
  for (const TScanRequest& scan : scans) {
    if (!fresh || scan.Instruction) return false;
    if (scan.Read) return true;
  }
  return false;
}

}  // namespace

std::string BitsToHex(const uint8_t* data, uint32_t bits) {
  const uint32_t digits = (bits + 3) / 4;
  std::string hex(digits, '0');
  for (uint32_t d = 0; d < digits; ++d) {
    int value = 0;
    for (uint32_t b = 0; b < 4 && 4 * d + b < bits; ++b) {
      if (GetBit(data, 4 * d + b)) value |= 1 << b;
    }
    hex[digits - 1 - d] = kHexDigits[value];
  }
  return hex;
}

bool HexToBits(std::string_view hex, uint32_t bits, uint8_t* out) {
  hex = Trim(hex);
  if (hex.size() >= 2 && hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X')) hex.remove_prefix(2);
  if (hex.empty()) return false;
  std::fill_n(out, BytesForBits(bits), uint8_t{0});
  for (size_t d = 0; d < hex.size(); ++d) {
    const int value = HexValue(hex[hex.size() - 1 - d]);
    if (value < 0) return false;
    for (uint32_t b = 0; b < 4; ++b) {
      if ((value >> b & 1) == 0) continue;
      const uint64_t k = 4 * d + b;
      if (k >= bits) return false;
      PutBit(out, static_cast<uint32_t>(k), true);
    }
  }
  return true;
}

std::string DrscanFields(const uint8_t* tdi, uint32_t bits) {
  std::string out;
  std::vector<uint8_t> field(BytesForBits(kDrscanFieldBits));
  for (uint32_t start = 0; start < bits; start += kDrscanFieldBits) {
    const uint32_t n = std::min(kDrscanFieldBits, bits - start);
    std::fill(field.begin(), field.end(), uint8_t{0});
    for (uint32_t k = 0; k < n; ++k) PutBit(field.data(), k, GetBit(tdi, start + k));
    if (!out.empty()) out += ' ';
    out += std::to_string(n) + " 0x" + BitsToHex(field.data(), n);
  }
  return out;
}

bool ReadDrscanAnswer(std::string_view answer, uint32_t bits, uint8_t* tdo) {
  std::istringstream in{std::string(answer)};
  std::fill_n(tdo, BytesForBits(bits), uint8_t{0});
  std::vector<uint8_t> field(BytesForBits(kDrscanFieldBits));
  std::string word;
  for (uint32_t start = 0; start < bits; start += kDrscanFieldBits) {
    const uint32_t n = std::min(kDrscanFieldBits, bits - start);
    if (!(in >> word) || !HexToBits(word, n, field.data())) return false;
    for (uint32_t k = 0; k < n; ++k) PutBit(tdo, start + k, GetBit(field.data(), k));
  }
  return !(in >> word);
}

std::string SvfScanLine(bool instruction, uint32_t bits, const uint8_t* tdi, bool read) {
  std::string line = std::string(instruction ? "SIR " : "SDR ") + std::to_string(bits) + " TDI (" +
                     BitsToHex(tdi, bits) + ")";
  if (read) line += " TDO (" + Repeat('0', bits) + ") MASK (" + AllOnesHex(bits) + ")";
  return line + ";\n";
}

bool ReadSvfScan(std::string_view log, uint32_t line, uint32_t bits, uint8_t* tdo) {
  std::fill_n(tdo, BytesForBits(bits), uint8_t{0});
  const std::string marker = "tdo check error at line " + std::to_string(line) + "\n";
  const size_t at = log.find(marker);
  if (at == std::string_view::npos) return true;  // every bit read was 0
  const size_t read = log.find("READ = ", at + marker.size());
  if (read == std::string_view::npos) return false;
  const size_t start = read + 7;
  const size_t end = log.find('\n', start);
  return HexToBits(log.substr(start, end == std::string_view::npos ? end : end - start), bits, tdo);
}

std::string ChainProbeSvf() {
  // The first probe shifts zeros, then ones; the second ones only. Both leave all ones
  // (BYPASS) in every register, so no other instruction is ever loaded. Their TDO
  // agree over the capture pattern and differ from its end on.
  std::vector<uint8_t> zerosThenOnes(BytesForBits(kProbeBits), 0x00);
  std::fill(zerosThenOnes.begin() + kChainTapIrBits / 8, zerosThenOnes.end(), uint8_t{0xFF});
  const std::vector<uint8_t> ones(BytesForBits(kProbeBits), 0xFF);
  return SvfScanLine(true, kProbeBits, zerosThenOnes.data(), true) +
         SvfScanLine(true, kProbeBits, ones.data(), true) + "STATE RESET;\nSTATE IDLE;\n";
}

TChainIr ReadChainProbe(std::string_view log) {
  TChainIr ir;
  std::vector<uint8_t> first(BytesForBits(kProbeBits)), second(BytesForBits(kProbeBits));
  if (!ReadSvfScan(log, 1, kProbeBits, first.data()) ||
      !ReadSvfScan(log, 2, kProbeBits, second.data())) {
    return ir;
  }
  uint32_t length = 0;
  while (length < kProbeBits && GetBit(first.data(), length) == GetBit(second.data(), length)) {
    ++length;
  }
  if (length > kChainTapIrBits) return ir;  // too long, or TDO stuck
  // Past the pattern both must show their own TDI: 64 zeros, then ones.
  for (uint32_t k = length; k < kProbeBits; ++k) {
    const bool zeroExpected = k - length < kChainTapIrBits;
    if (GetBit(first.data(), k) == zeroExpected || !GetBit(second.data(), k)) return ir;
  }
  ir.Known = true;
  ir.Length = length;
  for (uint32_t k = 0; k < length; ++k) ir.Capture.push_back(GetBit(first.data(), k) ? 1 : 0);
  return ir;
}

uint64_t IrscanValueFor(const TChainIr& ir, const uint8_t* tdi, uint32_t bits, uint8_t* tdo) {
  // The stream a scan moves through the registers: the captured pattern, then TDI.
  // The first `bits` of it leave at TDO; the next ir.Length stay in the registers.
  auto stream = [&](uint64_t k) {
    return k < ir.Length ? ir.Capture[k] != 0 : GetBit(tdi, static_cast<uint32_t>(k - ir.Length));
  };
  if (tdo != nullptr) {
    for (uint32_t k = 0; k < bits; ++k) PutBit(tdo, k, stream(k));
  }
  uint64_t value = 0;
  for (uint32_t j = 0; j < ir.Length; ++j) {
    if (stream(uint64_t{bits} + j)) value |= uint64_t{1} << (kChainTapIrBits - ir.Length + j);
  }
  return value;
}

TBatchScript BuildBatchScript(std::span<const TScanRequest> scans, const TChainIr& ir, bool fresh,
                              const std::string& svfPath) {
  TBatchScript script;
  std::string body;
  bool svfReads = false;
  // The DR scans before the first IR scan make one svf run, its log kept when it reads.
  auto runSvf = [&] {
    if (script.Svf.empty()) return;
    const std::string run = "svf -quiet {" + svfPath + "} ignore_error";
    body += svfReads ? "append pl_out [capture {" + run + "}] \"\\x1f\"\n" : run + "\n";
  };
  for (const TScanRequest& scan : scans) {
    if (fresh && !scan.Instruction) {
      script.Svf += SvfScanLine(false, scan.Bits, scan.Tdi, scan.Read);
      svfReads = svfReads || scan.Read;
    } else if (scan.Instruction) {
      if (fresh) runSvf();
      fresh = false;
      std::vector<uint8_t> value(kChainTapIrBits / 8);
      const uint64_t v = IrscanValueFor(ir, scan.Tdi, scan.Bits, nullptr);
      for (size_t b = 0; b < value.size(); ++b) value[b] = static_cast<uint8_t>(v >> (8 * b));
      body += std::string("irscan ") + kChainTapName + " 0x" +
              BitsToHex(value.data(), kChainTapIrBits) + "\n";
    } else {
      const std::string drscan =
          std::string("drscan ") + kChainTapName + " " + DrscanFields(scan.Tdi, scan.Bits);
      body += scan.Read ? "append pl_out [" + drscan + "] \"\\x1f\"\n" : drscan + "\n";
    }
  }
  if (fresh) runSvf();
  script.Tcl = GuardedScript(body);
  script.Fresh = fresh;
  return script;
}

std::string GuardedScript(const std::string& body) {
  return "set pl_out {}\nif {[catch {\n" + body +
         "} pl_err]} {set pl_out \"ERR\\x1f$pl_err\"} else {set pl_out \"OK\\x1f$pl_out\"}";
}

bool SplitGuardedAnswer(std::string_view answer, bool* ok, std::vector<std::string>* pieces) {
  pieces->clear();
  const size_t head = answer.find(kPieceSeparator);
  if (head == std::string_view::npos) return false;
  const std::string_view status = answer.substr(0, head);
  std::string_view rest = answer.substr(head + 1);
  if (status == "ERR") {
    *ok = false;
    pieces->emplace_back(rest);
    return true;
  }
  if (status != "OK") return false;
  *ok = true;
  while (!rest.empty()) {
    const size_t end = rest.find(kPieceSeparator);
    if (end == std::string_view::npos) return false;  // every piece is ended
    pieces->emplace_back(rest.substr(0, end));
    rest.remove_prefix(end + 1);
  }
  return true;
}

bool ReadBatchAnswer(std::span<const TScanRequest> scans, const TChainIr& ir, bool fresh,
                     const std::vector<std::string>& pieces, std::span<uint8_t> tdo) {
  size_t piece = 0;
  std::string_view svfLog;
  if (SvfReads(scans, fresh)) {
    if (pieces.empty()) return false;
    svfLog = pieces[piece++];
  }
  uint32_t svfLine = 0;
  size_t out = 0;
  for (const TScanRequest& scan : scans) {
    const bool svf = fresh && !scan.Instruction;
    if (svf) ++svfLine;
    if (scan.Instruction) fresh = false;
    if (!scan.Read) continue;
    uint8_t* into = tdo.data() + out;
    out += BytesForBits(scan.Bits);
    if (out > tdo.size()) return false;
    if (scan.Instruction) {
      IrscanValueFor(ir, scan.Tdi, scan.Bits, into);
    } else if (svf) {
      if (!ReadSvfScan(svfLog, svfLine, scan.Bits, into)) return false;
    } else {
      if (piece >= pieces.size() || !ReadDrscanAnswer(pieces[piece++], scan.Bits, into)) {
        return false;
      }
    }
  }
  return piece == pieces.size();
}
