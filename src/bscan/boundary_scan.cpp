// SAMPLE/PRELOAD and EXTEST: instruction and cell loads through the selected chain
// device, and the capture written back into the cell list.

#include "bscan/boundary_scan.h"

#include <algorithm>

#include "bsdl/bsdl_file.h"
#include "bsdl/uBSDLFileInterpreter.h"
#include "jtag/scan_engine.h"
#include "log/uProtocolWindow.h"
#include "platform/bit_ops.h"
#include "platform/host.h"

namespace {

// The rows that are cells: as many as both the list and the cell table have, and no
// more than a scan can carry.
size_t CellRowCount(TFrm_BSDLFile& bsdl) {
  return std::min({static_cast<size_t>(bsdl.CellList().Count()), bsdl.Cells.size(), kMaxScanBits});
}

// Functions whose cells keep their value on an Extest capture: what the device drives
// or holds inside.
bool IsDrivenCell(const std::string& function) {
  return function.find("CONTROL") != std::string::npos ||
         function.find("OUTPUT") != std::string::npos || function.find("INT") != std::string::npos;
}

}  // namespace

int32_t TBoundaryScan::FindInstruction(const std::string& name) const {
  return FindInstructionIn(bsdl_.Instructions, name);
}

void TBoundaryScan::LoadInstructionImage(size_t entry, size_t bits) {
  const TBScan_InstructionRegister& instruction = bsdl_.Instructions[entry];
  uint8_t* image = engine_.WriteArea();
  const size_t bytes = std::min(BytesForBits(bits), kMaxScanBytes);
  if (bits <= 32) {
    const auto value = static_cast<uint32_t>(instruction.Value);
    for (size_t b = 0; b < bytes; ++b) image[b] = static_cast<uint8_t>(value >> (8 * b));
    return;
  }
  // Wider than Value: every bit from the opcode text, whose last character is bit 0.
  std::fill_n(image, bytes, uint8_t{0});
  const std::string& opcode = instruction.Opcode;
  for (size_t k = 0; k < bits && k < opcode.size() && k < bytes * 8; ++k) {
    PutBit(image, k, opcode[opcode.size() - 1 - k] == '1');
  }
}

void TBoundaryScan::LoadCellImage(size_t bits) {
  const TCellList cells = bsdl_.CellList();
  const size_t rows = CellRowCount(bsdl_);
  uint8_t* image = engine_.WriteArea();
  std::fill_n(image, std::min(BytesForBits(bits), kMaxScanBytes), uint8_t{0});
  for (size_t i = 0; i < rows; ++i) {
    if (cells.Value(static_cast<int>(i))) PutBit(image, i, true);
  }
}

bool TBoundaryScan::ExtestSelected() const {
  const int32_t extest = FindInstruction("EXTEST");
  return extest >= 0 && selectedInstruction_ == extest;
}

bool TBoundaryScan::LoadAndShift(bool isInstruction) {
  std::string label;
  size_t bits = 0;
  if (isInstruction) {
    const auto& table = bsdl_.Instructions;
    if (selectedInstruction_ < 0 || static_cast<size_t>(selectedInstruction_) >= table.size()) {
      return false;
    }
    const auto entry = static_cast<size_t>(selectedInstruction_);
    label = "IR " + table[entry].Name;
    if (bsdl_.IRLength <= 0) return false;
    bits = static_cast<size_t>(bsdl_.IRLength);
    LoadInstructionImage(entry, bits);
  } else {
    label = "DR";
    bits = bsdl_.Cells.size();
    if (bits == 0) {
      const char* warning = "BSDL-> Warning: BitCount SDR = 0";
      AddToProtocol(warning, clRed);
      host_.MessageBox(warning, TMsgKind::Warning);
      return false;
    }
    LoadCellImage(bits);
  }
  engine_.SetSettings({isInstruction, static_cast<int32_t>(std::min<size_t>(bits, INT32_MAX)),
                       static_cast<int32_t>(std::min<size_t>(BytesForBits(bits), INT32_MAX))});
  const bool ok = engine_.ShiftCurrentData().Ok();
  if (!ok) AddToProtocol("BSDL-> Error on Shift " + label, clRed);
  return ok;
}

void TBoundaryScan::UpdateCellsFromCapture(bool extestMode) {
  if (!engine_.LastShift().Ok()) return;
  TCellList cells = bsdl_.CellList();
  const size_t rows = CellRowCount(bsdl_);
  const uint8_t* read = engine_.ReadArea();
  const uint8_t* written = engine_.WriteArea();
  cells.BeginUpdate();
  for (size_t i = 0; i < rows; ++i) {
    const int row = static_cast<int>(i);
    const bool captured = GetBit(read, i);
    if (!extestMode) {
      cells.SetValue(row, captured);
      cells.UpdateDirection(row);
    } else if (captured != GetBit(written, i) && !IsDrivenCell(cells.Function(row))) {
      cells.SetValue(row, captured);
    }
  }
  cells.EndUpdate();
}

bool TBoundaryScan::SelectInstruction(const std::string& name, const std::string& shownName) {
  selectedInstruction_ = FindInstruction(name);
  if (selectedInstruction_ >= 0) return true;
  AddToProtocol("BSDL-> Error: instruction " + shownName + " not found", clRed);
  return false;
}

TSampleResult TBoundaryScan::Sample() {
  if (!SelectInstruction("SAMPLE", "SAMPLE/PRELOAD")) return TSampleResult::InstructionMissing;
  bool ok = LoadAndShift(true);
  ok = LoadAndShift(false) && ok;  // the list's values preloaded, the pins captured
  UpdateCellsFromCapture(false);
  ok = LoadAndShift(false) && ok;  // the captured states preloaded
  UpdateCellsFromCapture(false);
  if (!SelectInstruction("EXTEST", "EXTEST")) return TSampleResult::InstructionMissing;
  ok = LoadAndShift(true) && ok;  // EXTEST drives the states just sampled
  if (OnExtestLoaded) OnExtestLoaded();
  return ok ? TSampleResult::Done : TSampleResult::ShiftFailed;
}

bool TBoundaryScan::Extest() {
  const bool ok = LoadAndShift(false);
  UpdateCellsFromCapture(true);
  return ok;
}

std::optional<std::string> TBoundaryScan::CaptureInstructionRegister() {
  const int32_t length = bsdl_.IRLength;
  if (length <= 0 || static_cast<size_t>(length) > 8 * kMaxScanBytes) return std::nullopt;
  const auto bits = static_cast<uint32_t>(length);
  std::fill_n(engine_.WriteArea(), BytesForBits(bits), uint8_t{0xFF});  // BYPASS
  if (engine_.ScanIR(engine_.Target().Position(), bits) != FTC_SUCCESS) return std::nullopt;
  std::string capture;
  for (uint32_t bit = bits; bit-- > 0;) capture += GetBit(engine_.ReadArea(), bit) ? '1' : '0';
  return capture;
}

std::optional<int32_t> TBoundaryScan::MeasureBoundaryLength(uint32_t maxBits) {
  const int32_t entry = FindInstruction("SAMPLE");
  const int32_t irLength = bsdl_.IRLength;
  const int32_t position = engine_.Target().Position();
  const TJTAG_Chain& chain = engine_.Chain();
  if (entry < 0 || irLength <= 0 || position < 0 || position >= chain.DeviceCount) {
    return std::nullopt;
  }
  LoadInstructionImage(static_cast<size_t>(entry), static_cast<size_t>(irLength));
  if (engine_.ScanIR(position, static_cast<uint32_t>(irLength)) != FTC_SUCCESS) {
    return std::nullopt;
  }
  // The ones must outnumber the chain's bits, so that the first zero out is ours.
  const auto others = static_cast<uint32_t>(chain.DeviceCount - 1);
  const auto probe = static_cast<uint32_t>(
      std::min(uint64_t{maxBits} + others + 1, 8 * uint64_t{kMaxScanBytes} / 2));
  const uint32_t window = 2 * probe;
  uint8_t* write = engine_.WriteArea();
  std::fill_n(write, BytesForBits(window), uint8_t{0x00});
  for (uint32_t bit = 0; bit < probe; ++bit) PutBit(write, bit, true);
  if (engine_.ShiftDR(window) != FTC_SUCCESS) return std::nullopt;
  const uint8_t* read = engine_.ReadArea();
  uint32_t firstZero = probe;
  while (firstZero < window && GetBit(read, firstZero)) ++firstZero;
  // Ours are a run of ones and then nothing but zeros: a zero at the start of the window
  // or a one after the first zero is the register's own capture (longer than `maxBits`).
  if (firstZero == probe || firstZero == window) return std::nullopt;
  for (uint32_t bit = firstZero; bit < window; ++bit) {
    if (GetBit(read, bit)) return std::nullopt;
  }
  // Our first zero leaves after the chain's bits and our ones.
  const uint32_t chainBits = firstZero - probe;
  if (chainBits <= others) return std::nullopt;
  return static_cast<int32_t>(chainBits - others);
}
