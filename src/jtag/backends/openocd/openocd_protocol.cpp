/*
 * Translates scan requests into a Tcl script for OpenOCD's RPC port and turns the answer back into
 * TDO bits. While the chain is fresh after a reset, TBatchBuilder writes scans, walks and clocks
 * as SVF statements to files run by OpenOCD's svf command, and reads their TDO from the tdo check
 * errors in its log. Once an IR scan or Update-IR has loaded an instruction, it switches to
 * irscan, drscan, pathmove and runtest commands. IR scans in a batch are never read from hardware:
 * their TDO and the value loaded come from the chain's measured capture pattern (ReadChainProbe)
 * via IrscanValueFor. GuardedScript wraps the body so the answer starts with OK or ERR,
 * SplitGuardedAnswer splits it into pieces, and ReadBatchAnswer places each recorded read into the
 * caller's buffer.
 */
#include "jtag/backends/openocd/openocd_protocol.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>

namespace {

// Twice the register width: room for a capture pattern as long as kChainTapIrBits plus a full
// register's worth of the shifted pattern behind it.
constexpr uint32_t kProbeBits = 2 * kChainTapIrBits;
constexpr const char* kHexDigits = "0123456789abcdef";

// Bit k is bit k % 8 of byte k / 8, least significant first; PutBit below only sets bits, so every
// buffer it writes into is zeroed first.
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
  // One hex digit per started group of four bits: 5 bits give 2 characters.
  return std::string((bits + 3) / 4, c);
}

// The hex string of `bits` bits with only the bits that exist set ("f" for 4 bits,
// "1f" for 5).
std::string AllOnesHex(uint32_t bits) {
  const std::vector<uint8_t> ones(BytesForBits(bits), 0xFF);
  return BitsToHex(ones.data(), bits);
}

}  // namespace

std::string BitsToHex(const uint8_t* data, uint32_t bits) {
  // Digit d holds bits 4d..4d+3 and is written from the right, so bit 0 is the lowest bit of the
  // last character; 5 bits with bits 0 and 4 set give "11".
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
  // An optional 0x prefix is dropped; nothing left after it is an error.
  if (hex.size() >= 2 && hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X')) hex.remove_prefix(2);
  if (hex.empty()) return false;
  std::fill_n(out, BytesForBits(bits), uint8_t{0});
  for (size_t d = 0; d < hex.size(); ++d) {
    const int value = HexValue(hex[hex.size() - 1 - d]);
    if (value < 0) return false;
    for (uint32_t b = 0; b < 4; ++b) {
      if ((value >> b & 1) == 0) continue;
      // 64-bit so a long string cannot wrap the bit index. Leading zero digits are accepted past
      // `bits`, but any set bit at or above it fails: for 5 bits "0x001f" passes and "0x20" does
      // not.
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
  // Splits TDI into drscan fields of at most kDrscanFieldBits, lowest bits first, each written as
  // its length and hex value; `field` is cleared per chunk since PutBit only sets.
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
  // One hex word per field is expected, in field order; each is placed back at its field's start
  // offset.
  for (uint32_t start = 0; start < bits; start += kDrscanFieldBits) {
    const uint32_t n = std::min(kDrscanFieldBits, bits - start);
    if (!(in >> word) || !HexToBits(word, n, field.data())) return false;
    for (uint32_t k = 0; k < n; ++k) PutBit(tdo, start + k, GetBit(field.data(), k));
  }
  // A word left over means the answer does not match the fields asked for.
  return !(in >> word);
}

std::string SvfScanLine(bool instruction, uint32_t bits, const uint8_t* tdi, bool read) {
  std::string line = std::string(instruction ? "SIR " : "SDR ") + std::to_string(bits) + " TDI (" +
                     BitsToHex(tdi, bits) + ")";
  // A read expects all zeros under a full mask, so any 1 bit in TDO fails the check; under the
  // run's ignore_error, ReadSvfScan then parses the logged READ value.
  if (read) line += " TDO (" + Repeat('0', bits) + ") MASK (" + AllOnesHex(bits) + ")";
  return line + ";\n";
}

bool ReadSvfScan(std::string_view log, uint32_t line, uint32_t bits, uint8_t* tdo) {
  std::fill_n(tdo, BytesForBits(bits), uint8_t{0});
  const std::string marker = "tdo check error at line " + std::to_string(line) + "\n";
  const size_t at = log.find(marker);
  if (at == std::string_view::npos) return true;  // every bit read was 0
  const size_t read = log.find("READ = ", at + marker.size());
  // A check error without its READ value cannot be decoded.
  if (read == std::string_view::npos) return false;
  // 7 is the length of "READ = ".
  const size_t start = read + 7;
  const size_t end = log.find('\n', start);
  return HexToBits(log.substr(start, end == std::string_view::npos ? end : end - start), bits, tdo);
}

std::string ChainProbeSvf() {
  // The first probe shifts zeros, then ones; the second ones only. Both leave all ones
  // (BYPASS) in every register, so no other instruction is ever loaded. Their TDO
  // agree over the capture pattern and differ from its end on.
  std::vector<uint8_t> zerosThenOnes(BytesForBits(kProbeBits), 0x00);
  // Ones from byte kChainTapIrBits / 8 on; the bytes before it stay zero.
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
  // TDO first carries the registers' capture pattern, the same in both probes, then each probe's
  // own TDI delayed by the chain length, so the first differing bit marks the length. Example: a
  // 10-bit chain agrees on bits 0–9 and differs at bit 10, where the first probe's zero meets the
  // second's one.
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
  // The capture pattern is stored one bit per byte, the first bit out of TDO first.
  for (uint32_t k = 0; k < length; ++k) ir.Capture.push_back(GetBit(first.data(), k) ? 1 : 0);
  return ir;
}

uint64_t IrscanValueFor(const TChainIr& ir, const uint8_t* tdi, uint32_t bits, uint8_t* tdo,
                        const std::vector<uint8_t>& held) {
  // `held` replaces the capture pattern only when it has exactly one bit per register bit;
  // otherwise the scan starts from Capture.
  const std::vector<uint8_t>& first = held.size() == ir.Length ? held : ir.Capture;
  // The stream a scan moves through the registers: what they hold, then TDI. The first
  // `bits` of it leave at TDO; the next ir.Length stay in the registers.
  auto stream = [&](uint64_t k) {
    return k < ir.Length ? first[k] != 0 : GetBit(tdi, static_cast<uint32_t>(k - ir.Length));
  };
  if (tdo != nullptr) {
    for (uint32_t k = 0; k < bits; ++k) PutBit(tdo, k, stream(k));
  }
  // The bits left in the registers are packed into the top ir.Length bits of a
  // kChainTapIrBits-wide value, the rest zero. Example: Length 6 and an 8-bit scan put held bits
  // 0–5 and TDI bits 0–1 on TDO, and keep TDI bits 2–7 as the value's top six bits.
  uint64_t value = 0;
  for (uint32_t j = 0; j < ir.Length; ++j) {
    if (stream(uint64_t{bits} + j)) value |= uint64_t{1} << (kChainTapIrBits - ir.Length + j);
  }
  return value;
}

std::string BatchSvfPath(const std::string& dir, size_t k) {
  return dir + "/batch" + std::to_string(k) + ".svf";
}

namespace {

// The steps of one pathmove (it takes at most eight states, the first where it starts).
constexpr int kMaxPathmoveSteps = 7;

// Builds one batch: SVF statements while the chain is fresh, Tcl commands after.
class TBatchBuilder {
 public:
  // The script's After state starts as the chain state before the batch and is updated as requests
  // are added.
  TBatchBuilder(const TChainState& before, const std::string& dir) : dir_(dir) {
    script_.After = before;
  }

  void Add(const TScanRequest& r) {
    switch (r.Op) {
      case TTapOp::Scan:
        if (r.Instruction) {
          InstructionScan(r);
        } else {
          DataScan(r);
        }
        // at_ tracks the TAP state the chain is in after each request.
        at_ = r.To;
        return;
      case TTapOp::Walk:
        Walk(r);
        return;
      case TTapOp::Clocks:
        Clocks(r);
        return;
      case TTapOp::Trst:
        Trst(r.Assert);
        return;
    }
  }

  // Any SVF still being written is flushed first, so its run comes before the guard closes.
  TBatchScript Finish() {
    FlushSvf();
    script_.Tcl = GuardedScript(body_);
    return std::move(script_);
  }

  void Start(TTapState at) { at_ = at; }

 private:
  TChainState& State() { return script_.After; }

  // A Tcl command, after the SVF statements before it have run.
  void Tcl(const std::string& command) {
    // Flushing first keeps Tcl and SVF in the order the requests came.
    FlushSvf();
    body_ += command + "\n";
  }

  // ---- SVF while fresh ----
  void SvfStatement(const std::string& text) {
    if (svf_.empty()) {
      // The file's run starts with a reset: the TAP goes back where it rested.
      svf_ = "STATE " + std::string(TapStateShortName(at_)) + ";\n";
      svfLine_ = 1;
      // A new svf run starts with SVF's default ENDDR of IDLE, so the tracked end state resets
      // with it.
      endDr_ = TTapState::RunTestIdle;
    }
    svf_ += text + "\n";
    // svfLine_ is the line of the statement just added; reads record it to find their check error.
    ++svfLine_;
  }
  void FlushSvf() {
    if (svf_.empty()) return;
    // The file name uses the index the file will have in script_.Svf.
    const std::string run =
        "svf -quiet {" + BatchSvfPath(dir_, script_.Svf.size()) + "} ignore_error";
    script_.Svf.push_back(std::move(svf_));
    svf_.clear();
    if (svfReads_.empty()) {
      body_ += run + "\n";
      return;
    }
    // When the file has reads, its log is captured and appended as one answer piece, and each of
    // its reads points at that piece.
    body_ += "append pl_out [capture {" + run + "}] \"\\x1f\"\n";
    for (size_t read : svfReads_) script_.Reads[read].Piece = pieces_;
    ++pieces_;
    svfReads_.clear();
  }

  // ---- The scans ----
  void DataScan(const TScanRequest& r) {
    if (State().Fresh) {
      // ENDDR is emitted only on a change, since it stays in force for the rest of the file.
      if (r.To != endDr_) {
        SvfStatement("ENDDR " + std::string(TapStateShortName(r.To)) + ";");
        endDr_ = r.To;
      }
      std::string line = SvfScanLine(false, r.Bits, r.Tdi, r.Read);
      line.pop_back();  // its line end
      SvfStatement(line);
      if (r.Read) {
        svfReads_.push_back(script_.Reads.size());
        // Records the SVF line and the byte offset in the caller's TDO buffer where this read's
        // bits go.
        script_.Reads.push_back({TReadStep::Svf, 0, svfLine_, r.Bits, out_, {}});
        out_ += BytesForBits(r.Bits);
      }
      return;
    }
    // Not fresh yet still Bypassed means a walk passed Update-IR after a reset with no IR scan,
    // which the builder refuses.
    if (State().Bypassed) {
      Refuse(
          "a DR scan after an instruction was loaded by a TAP walk alone (no IR scan "
          "since the last reset)");
      return;
    }
    const std::string drscan =
        std::string("drscan ") + kChainTapName + " " + DrscanFields(r.Tdi, r.Bits) + EndState(r.To);
    if (r.Read) {
      Tcl("append pl_out [" + drscan + "] \"\\x1f\"");
      script_.Reads.push_back({TReadStep::Drscan, pieces_++, 0, r.Bits, out_, {}});
      out_ += BytesForBits(r.Bits);
    } else {
      Tcl(drscan);
    }
    // OpenOCD ends such a scan in Run-Test/Idle (see EndState); Reset marks the chain so the next
    // SVF file's own reset follows.
    if (r.To == TTapState::TestLogicReset) Reset();
  }

  void InstructionScan(const TScanRequest& r) {
    FlushSvf();
    TChainState& state = State();
    const TChainIr& ir = state.Ir;
    // From its own Pause state the shift goes on with what the registers hold; every
    // other path passes Capture-IR.
    const std::vector<uint8_t> held =
        r.From == TTapState::PauseIR ? state.IrHeld : std::vector<uint8_t>{};
    std::vector<uint8_t> tdo(BytesForBits(r.Bits), 0);
    // TDO and the new register contents are computed here rather than read from OpenOCD.
    const uint64_t v = IrscanValueFor(ir, r.Tdi, r.Bits, tdo.data(), held);
    std::vector<uint8_t> value(kChainTapIrBits / 8);
    // v split into little-endian bytes for BitsToHex.
    for (size_t b = 0; b < value.size(); ++b) value[b] = static_cast<uint8_t>(v >> (8 * b));
    Tcl(std::string("irscan ") + kChainTapName + " 0x" + BitsToHex(value.data(), kChainTapIrBits) +
        EndState(r.To));
    state.Fresh = false;
    state.Bypassed = false;
    // The bits now in the registers become the held pattern that a later scan from Pause-IR
    // continues with.
    state.IrHeld.assign(ir.Length, 0);
    for (uint32_t j = 0; j < ir.Length; ++j) {
      state.IrHeld[j] = (v >> (kChainTapIrBits - ir.Length + j) & 1) != 0 ? 1 : 0;
    }
    if (r.To == TTapState::TestLogicReset) Reset();
    if (r.Read) {
      // The computed TDO travels in the read step and is copied out when the answer arrives.
      script_.Reads.push_back({TReadStep::Computed, 0, 0, r.Bits, out_, std::move(tdo)});
      out_ += BytesForBits(r.Bits);
    }
  }

  // ---- Walks, clocks, TRST ----
  void Walk(const TScanRequest& r) {
    // The states passed. A pass through Test-Logic-Reset is a reset, which the next SVF
    // file's own reset performs: the walk goes on from there. A pass through Update-IR
    // loads an instruction: the chain is no longer fresh.
    const bool svf = State().Fresh;
    std::vector<TTapState> states;
    TTapState s = at_;
    for (uint32_t k = 0; k < r.Bits; ++k) {
      s = NextTapState(s, GetBit(r.Tdi, k));
      states.push_back(s);
      // Capture-IR reloads the capture pattern, so held bits no longer apply.
      if (s == TTapState::CaptureIR) State().IrHeld.clear();
      if (s == TTapState::UpdateIR) State().Fresh = false;
      if (s == TTapState::TestLogicReset) {
        Reset();
        // States before a reset are dropped, since the next SVF file starts in Test-Logic-Reset.
        states.clear();
      }
    }
    // Starting at Test-Logic-Reset, the walk is written as an SVF STATE statement even when it
    // passes Update-IR.
    if (svf || at_ == TTapState::TestLogicReset) {
      if (!states.empty()) SvfStatement("STATE" + Names(states.begin(), states.end()) + ";");
    } else {
      PathMoves(states);
    }
    at_ = r.To;
  }

  // pathmove takes at most 7 steps and must end each in a state OpenOCD holds stable.
  void PathMoves(const std::vector<TTapState>& states) {
    auto from = states.begin();
    TTapState start = at_;
    while (from != states.end()) {
      auto end = from;
      // Greedy: take the longest run of up to seven states that ends in a stable or Shift state;
      // for example, Select-DR, Capture-DR, Shift-DR gives one pathmove ending at Shift-DR.
      for (auto it = from; it != states.end() && it - from < kMaxPathmoveSteps; ++it) {
        if (IsStableTapState(*it) || *it == TTapState::ShiftDR || *it == TTapState::ShiftIR) {
          end = it + 1;
        }
      }
      if (end == from) {
        Refuse("a TAP walk of more than " + std::to_string(kMaxPathmoveSteps) +
               " steps between states OpenOCD holds stable");
        return;
      }
      Tcl("pathmove " + std::string(TapStateShortName(start)) + Names(from, end));
      // The next pathmove starts where this one ended.
      start = *(end - 1);
      from = end;
    }
  }

  static std::string Names(std::vector<TTapState>::const_iterator from,
                           std::vector<TTapState>::const_iterator to) {
    std::string names;
    for (auto it = from; it != to; ++it) names += " " + std::string(TapStateShortName(*it));
    return names;
  }

  void Clocks(const TScanRequest& r) {
    const std::string state(TapStateShortName(r.From));
    // When fresh, or resting in Test-Logic-Reset, the clocks become an SVF RUNTEST that stays in
    // the same state.
    if (State().Fresh || r.From == TTapState::TestLogicReset) {
      std::string line = "RUNTEST " + state + " " + std::to_string(r.Cycles) + " TCK";
      if (r.MinMicroseconds > 0) line += " " + Seconds(r.MinMicroseconds) + " SEC";
      SvfStatement(line + " ENDSTATE " + state + ";");
      return;
    }
    if (r.From == TTapState::RunTestIdle) {
      if (r.Cycles > 0) Tcl("runtest " + std::to_string(r.Cycles));
    } else {
      // A Pause state: pathmove in it, at most 7 cycles a command.
      auto stay = [&state](uint64_t cycles) {
        std::string command = "pathmove " + state;
        for (uint64_t k = 0; k < cycles; ++k) command += " " + state;
        return command;
      };
      // Example: 17 cycles in a Pause state give a Tcl loop of 2 seven-step pathmoves, then one
      // pathmove of 3.
      const uint64_t rows = r.Cycles / kMaxPathmoveSteps;
      if (rows > 0) {
        Tcl("for {set pl_i 0} {$pl_i < " + std::to_string(rows) + "} {incr pl_i} {" +
            stay(kMaxPathmoveSteps) + "}");
      }
      if (r.Cycles % kMaxPathmoveSteps != 0) Tcl(stay(r.Cycles % kMaxPathmoveSteps));
    }
    // The minimum time is slept after the clocks, rounded up to whole milliseconds: 1500 µs sleeps
    // 2 ms.
    if (r.MinMicroseconds > 0) Tcl("sleep " + std::to_string((r.MinMicroseconds + 999) / 1000));
  }

  void Trst(bool assert) {
    if (!State().HasTrst) return;  // a release of a line that is not there
    if (State().Fresh) {
      SvfStatement(assert ? "TRST ON;" : "TRST OFF;");
    } else {
      Tcl(assert ? "adapter assert trst" : "adapter deassert trst");
    }
    // Asserting TRST resets every TAP, so the chain becomes fresh.
    if (assert) Reset();
  }

  // Every TAP in Test-Logic-Reset: fresh again, and the next SVF file starts there.
  void Reset() {
    FlushSvf();
    State().Fresh = true;
    State().Bypassed = true;
    State().IrHeld.clear();
    at_ = TTapState::TestLogicReset;
  }

  void Refuse(const std::string& why) {
    // Only the first reason is kept.
    if (script_.Refused.empty()) script_.Refused = why;
  }

  // OpenOCD's scans may not end in Test-Logic-Reset: they end in Run-Test/Idle, and the
  // reset follows with the next SVF file.
  static std::string EndState(TTapState to) {
    if (to == TTapState::RunTestIdle || to == TTapState::TestLogicReset) return "";
    return " -endstate " + std::string(TapStateShortName(to));
  }
  static std::string Seconds(uint64_t microseconds) {
    char text[32];
    // Scientific notation for SVF's SEC: 1500 µs gives "1.500000E-03".
    std::snprintf(text, sizeof text, "%.6E", static_cast<double>(microseconds) / 1e6);
    return text;
  }

  std::string dir_;
  TBatchScript script_;
  std::string body_;
  std::string svf_;
  // Line of the last statement in svf_, its STATE line counting as 1.
  uint32_t svfLine_ = 0;
  TTapState endDr_ = TTapState::RunTestIdle;
  std::vector<size_t> svfReads_;  // of the SVF file being written
  // Answer pieces appended so far; the next piece gets this index.
  size_t pieces_ = 0;
  // Byte offset in the caller's TDO buffer for the next read.
  size_t out_ = 0;
  TTapState at_ = TTapState::RunTestIdle;
};

}  // namespace

TBatchScript BuildBatchScript(std::span<const TScanRequest> scans, const TChainState& before,
                              const std::string& svfDir) {
  TBatchBuilder builder(before, svfDir);
  // The builder starts where the first request starts; with no requests the script is only the
  // guard.
  if (!scans.empty()) builder.Start(scans.front().From);
  for (const TScanRequest& scan : scans) builder.Add(scan);
  return builder.Finish();
}

std::string GuardedScript(const std::string& body) {
  // The body's own appends build pl_out; the catch turns an error into ERR plus its message, and
  // success into OK plus the pieces, each joined by the \x1f character.
  return "set pl_out {}\nif {[catch {\n" + body +
         "} pl_err]} {set pl_out \"ERR\\x1f$pl_err\"} else {set pl_out \"OK\\x1f$pl_out\"}";
}

bool SplitGuardedAnswer(std::string_view answer, bool* ok, std::vector<std::string>* pieces) {
  pieces->clear();
  const size_t head = answer.find(kPieceSeparator);
  if (head == std::string_view::npos) return false;
  const std::string_view status = answer.substr(0, head);
  std::string_view rest = answer.substr(head + 1);
  // Example: "OK\x1fa\x1fb\x1f" gives pieces a and b, "OK\x1f" gives none, and ERR gives the error
  // text as its single piece.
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

bool ReadBatchAnswer(const TBatchScript& script, const std::vector<std::string>& pieces,
                     std::span<uint8_t> tdo) {
  size_t piecesUsed = 0;
  for (const TReadStep& read : script.Reads) {
    const size_t bytes = BytesForBits(read.Bits);
    // Each read must fit in the caller's buffer at its recorded offset.
    if (read.Out + bytes > tdo.size()) return false;
    uint8_t* into = tdo.data() + read.Out;
    switch (read.Source) {
      case TReadStep::Computed:
        std::copy(read.Bytes.begin(), read.Bytes.end(), into);
        continue;
      case TReadStep::Svf:
        if (read.Piece >= pieces.size() ||
            !ReadSvfScan(pieces[read.Piece], read.Line, read.Bits, into)) {
          return false;
        }
        break;
      case TReadStep::Drscan:
        if (read.Piece >= pieces.size() || !ReadDrscanAnswer(pieces[read.Piece], read.Bits, into)) {
          return false;
        }
        break;
    }
    // Computed reads skip this through continue, as they use no piece.
    piecesUsed = std::max(piecesUsed, read.Piece + 1);
  }
  // Every piece the answer carried must have been used; an extra piece means the answer does not
  // match this script.
  return piecesUsed == pieces.size();
}
