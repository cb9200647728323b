/*
 * Builds a simulated boundary-scan device from BSDL text and runs its instruction and data
 * registers one bit at a time. DeviceSpecFromBSDL parses the cells, instructions and instruction
 * length into a TSimDeviceSpec. On the way it maps cell functions to capture kinds, instruction
 * names to modes and port names to indices. TSimDevice derives its pin drivers, update latches and
 * shift buffers from that spec. The board steps the TAP: CaptureIR or CaptureDR fills a shift
 * stage, ShiftBit moves it one bit per call, and UpdateIR or UpdateDR applies it.
 * SelectInstruction sets mode_ and drLength_, which ShiftLength, CaptureDR and UpdateDR all depend
 * on.
 */
#include "sim_device.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "bsdl/bsdl_identity.h"
#include "bsdl/bsdl_parser.h"
#include "platform/bit_ops.h"
#include "platform/pinloom_error.h"
#include "platform/text_utils.h"

namespace {

// Compares case-insensitively: "output3" gives Output, while any unlisted function, such as
// "INTERNAL", falls through to Internal, which captures its latch.
TSimCellKind CellKindOf(const std::string& function) {
  const std::string f = text::UpperCase(function);
  if (f == "INPUT" || f == "CLOCK" || f == "OBSERVE_ONLY") return TSimCellKind::Input;
  if (f == "OUTPUT2" || f == "OUTPUT3") return TSimCellKind::Output;
  if (f == "BIDIR") return TSimCellKind::Bidir;
  if (f == "CONTROL" || f == "CONTROLR") return TSimCellKind::Control;
  return TSimCellKind::Internal;
}

// The match is exact and case-sensitive, so any other name, BYPASS included, maps to Bypass and
// its one-bit register.
TSimMode ModeOfInstruction(const std::string& name) {
  if (name == "EXTEST") return TSimMode::Extest;
  if (name == "SAMPLE" || name == "PRELOAD" || name == "SAMPLE/PRELOAD")
    return TSimMode::SamplePreload;
  if (name == "IDCODE") return TSimMode::Idcode;
  if (name == "HIGHZ") return TSimMode::Highz;
  if (name == "CLAMP") return TSimMode::Clamp;
  return TSimMode::Bypass;
}

// The instructions a chain cannot do without; the others are dropped when the device
// cannot hold their opcode.
bool Required(TSimMode mode) {
  return mode == TSimMode::Idcode || mode == TSimMode::SamplePreload || mode == TSimMode::Extest;
}

// A whole decimal number, or -1.
int32_t CellNumber(const std::string& s) {
  // Nine digits at most, so v * 10 cannot overflow int32_t; 999999999 is the largest value
  // accepted.
  if (s.empty() || s.size() > 9) return -1;
  int32_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

// The opcode text as bits, first character most significant; nothing for a text that
// is not made of 0 and 1 only.
bool OpcodeBits(const std::string& text, uint64_t& value) {
  // Texts longer than 64 characters shift their first bits out; callers also require the length to
  // equal IRLength, which is at most 64.
  value = 0;
  for (char c : text) {
    if (c != '0' && c != '1') return false;
    // Example: "0101" builds 0, 1, 2, then 5.
    value = (value << 1) | static_cast<uint64_t>(c - '0');
  }
  return true;
}

}  // namespace

uint64_t InstructionCaptureFromBSDL(std::string_view text, uint32_t irLength, uint64_t fallback) {
  const std::string capture = ReadBSDLIdentity(text).InstructionCapture;
  // A missing pattern or one whose length differs from irLength gives fallback.
  if (capture.size() != irLength) return fallback;
  // An X bit captures as 0.
  uint64_t value = 0;
  // Example: "X01" with irLength 3 reads as bits 0, 0, 1, so the value is 1.
  for (const char c : capture) value = (value << 1) | (c == '1' ? 1u : 0u);
  return value;
}

TSimDeviceSpec DeviceSpecFromBSDL(std::string_view bsdlText, const std::string& name,
                                  uint32_t idCode, const std::string& what) {
  std::vector<TBScan_Cell> cells;
  std::vector<TBScan_InstructionRegister> instructions;
  int32_t irLength = 0;
  // Both callbacks have empty bodies, so nothing the parser passes through them is used here.
  ParseBSDLText(
      bsdlText, cells, instructions, irLength, [](const std::string&, uint32_t) {}, [] {});

  TSimDeviceSpec spec;
  spec.Name = name;
  spec.IdCode = idCode;
  // The upper limit of 64 matches the uint64_t opcodes and the 8-byte instruction shift buffer.
  if (irLength < 2 || irLength > 64)
    throw EPinloomError(what + ": instruction length " + std::to_string(irLength) +
                        " is not usable (2 to 64 bits)");
  spec.IRLength = static_cast<uint32_t>(irLength);
  // A fallback of 1 is the ...01 pattern used when the file gives no pattern or one of the wrong
  // length.
  spec.IRCapture = InstructionCaptureFromBSDL(bsdlText, spec.IRLength, 1);

  for (const TBScan_InstructionRegister& ins : instructions) {
    TSimInstruction si;
    si.Name = ins.Name;
    si.Mode = ModeOfInstruction(ins.Name);
    // Both characters and length are checked: "101" parses for a 4-bit register but is not usable.
    const bool usable = OpcodeBits(ins.Opcode, si.Opcode) && ins.Opcode.size() == spec.IRLength;
    // An opcode the device cannot hold selects nothing; only the instructions a chain
    // needs must be usable.
    if (!usable && Required(si.Mode))
      throw EPinloomError(what + ": opcode '" + ins.Opcode + "' of " + ins.Name + " is not " +
                          std::to_string(spec.IRLength) + " bits of 0 and 1");
    // A dropped optional instruction's opcode then matches nothing in SelectInstruction and
    // selects BYPASS.
    if (usable) spec.Instructions.push_back(std::move(si));
  }

  const int32_t count = static_cast<int32_t>(cells.size());
  for (int32_t k = 0; k < count; ++k) {
    const TBScan_Cell& c = cells[static_cast<size_t>(k)];
    TSimCell sc;
    sc.Kind = CellKindOf(c.Function);
    // Any value other than "1", including "X" or an empty text, starts the latch at 0.
    sc.Safe = c.Safe == "1" ? 1 : 0;
    // Ports get indices in order of first appearance, and several cells naming the same port share
    // one index; an empty port or "*" leaves Port at -1.
    if (!c.Port.empty() && c.Port != "*") {
      auto it = std::find(spec.Ports.begin(), spec.Ports.end(), c.Port);
      if (it == spec.Ports.end()) {
        spec.Ports.push_back(c.Port);
        it = spec.Ports.end() - 1;
      }
      sc.Port = static_cast<int32_t>(it - spec.Ports.begin());
    }
    if (!c.CCell.empty()) {
      sc.ControlCell = CellNumber(c.CCell);
      // Control cell numbers are positions in this same cell list, so they must lie in [0, count).
      // A non-numeric ccell gives -1 and fails the same check.
      if (sc.ControlCell < 0 || sc.ControlCell >= count)
        throw EPinloomError(what + ": cell " + std::to_string(k) + " names control cell '" +
                            c.CCell + "', which does not exist");
    }
    // Any other value leaves Disval at -1, so the constructor treats the cell's driver as having
    // no control cell.
    if (c.Disval == "0" || c.Disval == "1") sc.Disval = static_cast<int8_t>(c.Disval[0] - '0');
    spec.Cells.push_back(sc);
  }
  return spec;
}

TSimDevice::TSimDevice(TSimDeviceSpec spec) : spec_(std::move(spec)) {
  // SAMPLE/PRELOAD and EXTEST select the boundary register; one of no bits cannot be
  // shifted.
  if (spec_.Cells.empty())
    throw EPinloomError("device " + spec_.Name +
                        " has no boundary register (its BSDL file describes no cells)");
  // Ports stay unconnected (-1) until the board calls SetPortNet; CaptureDR reads an unconnected
  // pin as 1.
  portNet_.assign(spec_.Ports.size(), -1);
  latches_.resize(spec_.Cells.size());
  for (size_t k = 0; k < spec_.Cells.size(); ++k) {
    const TSimCell& c = spec_.Cells[k];
    latches_[k] = c.Safe;
    const bool drives = c.Kind == TSimCellKind::Output || c.Kind == TSimCellKind::Bidir;
    if (drives && c.Port >= 0) {
      // Gating needs both a control cell and a 0/1 disable value; otherwise ControlCell -1 makes
      // Enabled true for this driver whenever the device drives pins.
      const bool controlled = c.ControlCell >= 0 && c.Disval >= 0;
      drivers_.push_back({static_cast<uint32_t>(k), c.Port, controlled ? c.ControlCell : -1,
                          static_cast<uint8_t>(controlled ? c.Disval : 0)});
    }
  }
  // Each driver starts as reported undriven (-1), the same state ForgetDrives restores.
  reported_.assign(drivers_.size(), -1);
  // Eight bytes hold the largest (64-bit) instruction register; CaptureIR and IRShiftValue copy
  // all eight.
  irShift_.assign(8, 0);
  // At least 4 bytes, so the 32-bit IDCODE register fits even in a short boundary register: 10
  // cells need 2 bytes but get 4.
  const size_t drBytes = std::max<size_t>(BytesForBits(spec_.Cells.size()), 4);
  drShift_.assign(drBytes, 0);
  bsrCaptured_.assign(drBytes, 0);
  // Reset picks the first instruction, which sets mode_ and drLength_ before any capture or shift.
  Reset();
}

void TSimDevice::Reset() {
  const auto it = std::find_if(spec_.Instructions.begin(), spec_.Instructions.end(),
                               [](const TSimInstruction& i) { return i.Mode == TSimMode::Idcode; });
  if (it != spec_.Instructions.end()) {
    SelectInstruction(it->Opcode);
  } else {
    // Without IDCODE the register is loaded with IRLength ones, e.g. 0xF for 4 bits. The guard
    // avoids an undefined 64-bit shift. This selects BYPASS unless some listed instruction has
    // that opcode.
    SelectInstruction(spec_.IRLength >= 64 ? ~uint64_t{0} : (uint64_t{1} << spec_.IRLength) - 1);
  }
}

void TSimDevice::SelectInstruction(uint64_t opcode) {
  // instruction_ keeps the raw opcode even when no listed instruction matches it.
  instruction_ = opcode;
  instructionIndex_ = -1;
  mode_ = TSimMode::Bypass;
  // When two instructions share an opcode, the first in the list wins.
  for (size_t i = 0; i < spec_.Instructions.size(); ++i) {
    if (spec_.Instructions[i].Opcode == opcode) {
      instructionIndex_ = static_cast<int32_t>(i);
      mode_ = spec_.Instructions[i].Mode;
      break;
    }
  }
  switch (mode_) {
    case TSimMode::Bypass:
    case TSimMode::Highz:
    case TSimMode::Clamp:
      drLength_ = 1;
      break;
    case TSimMode::Idcode:
      drLength_ = 32;
      break;
    case TSimMode::SamplePreload:
    case TSimMode::Extest:
      drLength_ = BoundaryLength();
      break;
  }
}

std::string TSimDevice::InstructionName() const {
  if (instructionIndex_ < 0) return "BYPASS";
  return spec_.Instructions[static_cast<size_t>(instructionIndex_)].Name;
}

// Bits above IRLength can still hold CaptureIR's copy of the full 64-bit capture value, so they
// are masked here.
uint64_t TSimDevice::IRShiftValue() const {
  uint64_t v = 0;
  std::memcpy(&v, irShift_.data(), 8);
  return spec_.IRLength >= 64 ? v : v & ((uint64_t{1} << spec_.IRLength) - 1);
}

bool TSimDevice::CapturedBit(uint32_t cell) const {
  if (cell >= BoundaryLength()) throw EPinloomError("cell index out of range");
  return GetBit(bsrCaptured_.data(), cell);
}

int32_t TSimDevice::PortIndex(std::string_view port) const {
  const std::string want = text::UpperCase(port);
  for (size_t i = 0; i < spec_.Ports.size(); ++i)
    if (text::UpperCase(spec_.Ports[i]) == want) return static_cast<int32_t>(i);
  return -1;
}

// Moves every bit one place toward bit 0. Bit 0 leaves as TDO and `in` lands at bit len-1.
// Example: with len 3, bits b0..b2 of 1, 0, 1 and in = 0, the call returns 1 and the bits become
// 0, 1, 0.
bool TSimDevice::ShiftBit(bool instruction, bool in) {
  uint8_t* buf = ShiftBuffer(instruction);
  const uint32_t len = ShiftLength(instruction);
  const bool out = buf[0] & 1;
  const size_t bytes = BytesForBits(len);
  size_t i = 0;
  // Eight bytes at a time (the bit layout is little-endian): each word takes the lowest
  // bit of the byte after it as its top bit.
  static_assert(std::endian::native == std::endian::little);
  // The loop stops while 8 or fewer bytes remain, so buf[i + 8] always lies within the register's
  // bytes.
  for (; i + 8 < bytes; i += 8) {
    uint64_t word = 0;
    std::memcpy(&word, buf + i, 8);
    word = (word >> 1) | (uint64_t{buf[i + 8]} << 63);
    std::memcpy(buf + i, &word, 8);
  }
  for (; i + 1 < bytes; ++i) buf[i] = static_cast<uint8_t>((buf[i] >> 1) | (buf[i + 1] << 7));
  // The last byte has no following byte, so its top position is filled with 0 until PutBit writes
  // `in` at bit len-1.
  buf[bytes - 1] = static_cast<uint8_t>(buf[bytes - 1] >> 1);
  PutBit(buf, len - 1, in);
  // Keep the bits above the register clear so that whole-byte reads stay exact.
  if (len % 8 != 0) buf[bytes - 1] &= static_cast<uint8_t>((1u << (len % 8)) - 1);
  return out;
}

void TSimDevice::CaptureIR() {
  // With the native little-endian layout, bit k of IRCapture lands at buffer bit k, so the least
  // significant bit leaves at TDO first.
  std::memcpy(irShift_.data(), &spec_.IRCapture, 8);
}

void TSimDevice::CaptureDR(const uint8_t* netLevels) {
  switch (mode_) {
    case TSimMode::Bypass:
    case TSimMode::Highz:
    case TSimMode::Clamp:
      drShift_[0] = 0;
      return;
    case TSimMode::Idcode:
      // The IDCODE's bit 0 sits at buffer bit 0 and is shifted out first.
      std::memcpy(drShift_.data(), &spec_.IdCode, 4);
      return;
    case TSimMode::SamplePreload:
    case TSimMode::Extest:
      break;
  }
  const size_t n = spec_.Cells.size();
  // Under EXTEST an output cell captures its own latch; under SAMPLE/PRELOAD it reads the level on
  // its net.
  const bool outputsReadPins = mode_ != TSimMode::Extest;
  uint8_t* out = drShift_.data();
  uint8_t acc = 0;
  for (size_t k = 0; k < n; ++k) {
    const TSimCell& c = spec_.Cells[k];
    const bool readsPin = c.Kind == TSimCellKind::Input || c.Kind == TSimCellKind::Bidir ||
                          (c.Kind == TSimCellKind::Output && outputsReadPins);
    uint8_t v;
    if (readsPin && c.Port >= 0) {
      const int32_t net = portNet_[static_cast<size_t>(c.Port)];
      // A port not yet tied to a net reads as 1.
      v = net >= 0 ? netLevels[net] : 1;
    } else {
      v = latches_[k];
    }
    // Bits are packed least significant first and stored once each byte is full; k = 9 goes to bit
    // 1 of byte 1.
    acc = static_cast<uint8_t>(acc | (v << (k & 7)));
    if ((k & 7) == 7) {
      out[k >> 3] = acc;
      acc = 0;
    }
  }
  // A partial last byte keeps zeros above n, because acc only ever received bits for k < n.
  if (n & 7) out[n >> 3] = acc;
  // Keeps a copy for CapturedBit, because the shifts that follow overwrite drShift_.
  std::memcpy(bsrCaptured_.data(), drShift_.data(), BytesForBits(n));
}

bool TSimDevice::UpdateIR() {
  // The mode is compared before and after the change. For example, moving from EXTEST to BYPASS
  // returns true, so the board can remove the drives.
  const bool drovePins = DrivesPins();
  SelectInstruction(IRShiftValue());
  return drovePins || DrivesPins();
}

bool TSimDevice::UpdateDR() {
  // The other modes' registers never touch the update latches.
  if (mode_ != TSimMode::SamplePreload && mode_ != TSimMode::Extest) return false;
  const uint8_t* in = drShift_.data();
  const size_t n = spec_.Cells.size();
  uint8_t* out = latches_.data();
  // A byte of the register at a time: eight independent latches per load.
  size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    const unsigned byte = in[k / 8];
    for (unsigned b = 0; b < 8; ++b) out[k + b] = static_cast<uint8_t>((byte >> b) & 1);
  }
  // Cells past the last full byte are taken one bit at a time.
  for (; k < n; ++k) out[k] = (in[k / 8] >> (k % 8)) & 1;
  // SAMPLE/PRELOAD fills the latches without changing any pin; they reach the pins once EXTEST or
  // CLAMP is selected.
  return mode_ == TSimMode::Extest;
}
