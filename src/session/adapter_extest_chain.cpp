/*
 * Drives the connection test's boundary-scan chain through the session's JTAG adapter. Refusal
 * checks that the detected chain matches the board's devices and their BSDL opcodes. EnterExtest
 * then samples the pins, preloads those values and loads EXTEST. Apply shifts a series of data
 * scans and returns what each one captured. Scans are built as one byte per bit in shift order,
 * starting with the device at the last index. Run packs them into bytes, queues them all and
 * executes them in one batch. Devices without BSDL sit in BYPASS: all ones in instruction scans
 * and a single bit in data scans.
 */
#include "session/adapter_extest_chain.h"

#include "jtag/adapter_connection.h"
#include "platform/bit_ops.h"

namespace {

// Other names the BSDL files of the field give an instruction.
const std::vector<std::string>& AliasesOf(const std::string& instruction) {
  // Names are tried in order, so a file with a plain SAMPLE opcode wins over a combined
  // SAMPLE/PRELOAD one.
  static const std::vector<std::string> kSample = {"SAMPLE", "SAMPLE/PRELOAD", "SAMPLE_PRELOAD"};
  // PRELOAD ends with plain SAMPLE as a last resort, for files that name only that instruction.
  static const std::vector<std::string> kPreload = {"PRELOAD", "SAMPLE/PRELOAD", "SAMPLE_PRELOAD",
                                                    "SAMPLE"};
  static const std::vector<std::string> kExtest = {"EXTEST"};
  // Any name other than SAMPLE or PRELOAD gets the EXTEST list.
  return instruction == "SAMPLE" ? kSample : instruction == "PRELOAD" ? kPreload : kExtest;
}

}  // namespace

TAdapterExtestChain::TAdapterExtestChain(TAdapterConnection& adapter, const TJTAG_Chain& chain,
                                         const std::vector<TConnDevice>& devices)
    : adapter_(adapter), chain_(chain), devices_(devices) {}

// Returns the first non-empty opcode among the aliases, or empty when the device's BSDL names none
// of them; `d` must index devices_.
std::string TAdapterExtestChain::OpcodeOf(size_t d, const std::string& instruction) const {
  for (const std::string& name : AliasesOf(instruction)) {
    const std::string opcode = devices_[d].Opcode(name);
    if (!opcode.empty()) return opcode;
  }
  return {};
}

std::string TAdapterExtestChain::Refusal() const {
  if (!adapter_.IsOpen()) return "not connected to a JTAG adapter";
  // DeviceCount is cast only after it is known to be positive. All four sizes must agree, because
  // the scans index chain_ and devices_ by the same position.
  if (chain_.DeviceCount <= 0 || static_cast<size_t>(chain_.DeviceCount) != devices_.size() ||
      chain_.Devices.size() != devices_.size() || chain_.IRLenKnown.size() != devices_.size())
    return "the detected chain is not the devices' chain";
  for (size_t d = 0; d < devices_.size(); ++d) {
    const std::string where = "chain position " + std::to_string(d);
    const int32_t irLength = chain_.Devices[d].IRLen;
    // Checked even for devices without BSDL, since InstructionScan shifts IRLen bits through every
    // position.
    if (!chain_.IRLenKnown[d] || irLength <= 0) return where + ": instruction length unknown";
    if (!devices_[d].HasBSDL()) continue;
    if (devices_[d].IRLength != irLength)
      return where + ": instruction length " + std::to_string(irLength) + ", the BSDL file says " +
             std::to_string(devices_[d].IRLength);
    // An opcode whose length differs from the register would make InstructionScan fall back to all
    // ones, silently leaving that device in BYPASS.
    for (const char* instruction : {"SAMPLE", "PRELOAD", "EXTEST"}) {
      const std::string opcode = OpcodeOf(d, instruction);
      if (opcode.size() != static_cast<size_t>(irLength))
        return where + ": the BSDL file has no " + instruction + " opcode of its length";
    }
  }
  return {};
}

TAdapterExtestChain::TScan TAdapterExtestChain::InstructionScan(
    const std::string& instruction) const {
  TScan scan{true, false, {}};
  // The device nearest TDO is shifted first; each register's bit 0 first.
  for (size_t d = devices_.size(); d-- > 0;) {
    const auto length = static_cast<size_t>(chain_.Devices[d].IRLen);
    const std::string opcode = devices_[d].HasBSDL() ? OpcodeOf(d, instruction) : "";
    for (size_t bit = 0; bit < length; ++bit)
      scan.Bits.push_back(opcode.size() == length ? opcode[length - 1 - bit] == '1' : 1);
  }
  return scan;
}

TAdapterExtestChain::TScan TAdapterExtestChain::DataScan(const TChainCells& cells,
                                                         bool read) const {
  TScan scan{false, read, {}};
  for (size_t d = devices_.size(); d-- > 0;) {
    if (!devices_[d].HasBSDL()) {
      // A bypassed device contributes exactly one bit, matching the one CellsOf skips.
      scan.Bits.push_back(0);  // the BYPASS bit
      continue;
    }
    for (size_t c = 0; c < devices_[d].Cells.size(); ++c)
      scan.Bits.push_back(d < cells.size() && c < cells[d].size() ? cells[d][c] & 1 : 0);
  }
  return scan;
}

// Walks the same order and widths as DataScan: one skipped bit per bypassed device, and zeros once
// readBits runs out. CellsOf({}) therefore gives all-zero cells shaped like the chain; non-BSDL
// positions stay empty.
TChainCells TAdapterExtestChain::CellsOf(const std::vector<uint8_t>& readBits) const {
  TChainCells cells(devices_.size());
  size_t at = 0;
  for (size_t d = devices_.size(); d-- > 0;) {
    if (!devices_[d].HasBSDL()) {
      ++at;
      continue;
    }
    for (size_t c = 0; c < devices_[d].Cells.size(); ++c)
      cells[d].push_back(at < readBits.size() ? readBits[at++] : 0);
  }
  return cells;
}

std::optional<std::vector<std::vector<uint8_t>>> TAdapterExtestChain::Run(
    const std::vector<TScan>& scans) {
  TJtagLibrary& library = adapter_.Library();
  const FTC_HANDLE handle = adapter_.Handle();
  // The total bytes the reading scans return; it sizes both the discard buffer and the read-back
  // buffer.
  size_t readBytes = 0;
  for (const TScan& scan : scans) {
    const auto bits = static_cast<uint32_t>(scan.Bits.size());
    std::vector<uint8_t> data(BytesForBits(bits), 0);
    for (uint32_t i = 0; i < bits; ++i) PutBit(data.data(), i, scan.Bits[i] != 0);
    const int32_t reg = scan.Instruction ? kInstructionRegister : kDataRegister;
    const auto bytes = static_cast<uint32_t>(data.size());
    const FTC_STATUS status = scan.Read
                                  ? library.JTAG_AddDeviceWriteReadCmd(
                                        handle, reg, bits, data.data(), bytes, kEndStateRunTestIdle)
                                  : library.JTAG_AddDeviceWriteCmd(handle, reg, bits, data.data(),
                                                                   bytes, kEndStateRunTestIdle);
    // A failed add leaves earlier scans queued, so the queue is executed into a throwaway buffer
    // before returning.
    if (status != FTC_SUCCESS) {
      // Empty the queue; what it held must not run with a later batch.
      std::vector<uint8_t> discard(readBytes + 1);
      uint32_t returned = 0;
      library.JTAG_ExecuteCmdSequence(handle, discard.data(), static_cast<uint32_t>(discard.size()),
                                      &returned);
      return std::nullopt;
    }
    if (scan.Read) readBytes += bytes;
  }
  std::vector<uint8_t> readBack(readBytes + 1, 0);
  uint32_t returned = 0;
  // Fewer bytes than the reading scans need counts as a failure, like a bad status.
  if (library.JTAG_ExecuteCmdSequence(handle, readBack.data(),
                                      static_cast<uint32_t>(readBack.size()),
                                      &returned) != FTC_SUCCESS ||
      returned < readBytes)
    return std::nullopt;
  std::vector<std::vector<uint8_t>> reads;
  size_t offset = 0;
  for (const TScan& scan : scans) {
    if (!scan.Read) continue;
    std::vector<uint8_t> bits(scan.Bits.size());
    // Each reading scan's bits start on a byte boundary. The offset advances by that scan's own
    // byte count, mirroring the sizing in the first loop.
    for (size_t i = 0; i < bits.size(); ++i) bits[i] = GetBit(readBack.data() + offset, i) ? 1 : 0;
    offset += BytesForBits(bits.size());
    reads.push_back(std::move(bits));
  }
  return reads;
}

// Nothing is shifted when Refusal finds a problem.
std::optional<TChainCells> TAdapterExtestChain::EnterExtest() {
  if (!Refusal().empty()) return std::nullopt;
  const TChainCells zero = CellsOf({});
  // The SAMPLE data scan shifts zeros and reads what the pins show at that moment.
  const auto sampled = Run({InstructionScan("SAMPLE"), DataScan(zero, true)});
  // Exactly one reading scan was queued, so exactly one read-back is expected.
  if (!sampled || sampled->size() != 1) return std::nullopt;
  const TChainCells preload = CellsOf(sampled->front());
  // The sampled values are preloaded before EXTEST, so the pins start out driven at their sampled
  // levels. The returned cells are what the registers then hold.
  if (!Run({InstructionScan("PRELOAD"), DataScan(preload, false), InstructionScan("EXTEST")}))
    return std::nullopt;
  return preload;
}

std::optional<std::vector<TChainCells>> TAdapterExtestChain::Apply(
    const std::vector<TChainCells>& loads, const TChainCells& after) {
  // A scan captures what the scan before it applied: the first load's capture (the
  // entry's preload) is not read, and the scan of `after` captures the last load.
  std::vector<TScan> scans;
  // Only the first load is not read. With three loads the scans are L1, L2 (read), L3 (read) and
  // after (read), giving three captures: those of L1, L2 and L3.
  for (const TChainCells& load : loads) scans.push_back(DataScan(load, !scans.empty()));
  // With no loads the `after` scan is not read, and the result is an empty list.
  scans.push_back(DataScan(after, !loads.empty()));
  const auto reads = Run(scans);
  if (!reads || reads->size() != loads.size()) return std::nullopt;
  std::vector<TChainCells> captures;
  for (const std::vector<uint8_t>& read : *reads) captures.push_back(CellsOf(read));
  return captures;
}
