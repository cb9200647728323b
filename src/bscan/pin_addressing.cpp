// Pin addressing by port name.

#include "bscan/pin_addressing.h"

#include "jtag/scan_engine.h"
#include "log/uProtocolWindow.h"
#include "platform/text_utils.h"

int32_t TPinAddressing::FindCellByFunction(const std::string& port, const char* a,
                                           const char* b) const {
  // Only rows of this exact port are considered; the first one whose function text contains either
  // fragment wins, as text::ContainsText decides.
  for (int row = 0; row < cells_.Count(); ++row) {
    if (cells_.Port(row) != port) continue;
    const std::string function = cells_.Function(row);
    if (text::ContainsText(function, a) || text::ContainsText(function, b)) return row;
  }
  return -1;
}

bool TPinAddressing::SettableRow(int32_t index) const {
  // The index must fall inside the cell list and also below kMaxScanBits, the bound that
  // WriteCell's PutBit into the engine's write area relies on.
  return index >= 0 && index < cells_.Count() && static_cast<size_t>(index) < kMaxScanBits;
}

void TPinAddressing::WriteCell(int32_t index, bool value) {
  // The cell list and the write area are updated together, so a row's stored value and the bit the
  // next scan shifts out stay equal.
  cells_.SetValue(index, value);
  PutBit(engine_.WriteArea(), static_cast<size_t>(index), value);
}

int32_t TPinAddressing::CellIndexFromPort(const std::string& port) const {
  // Both sides are upper-cased, so "pa0" finds a row whose Port is "PA0".
  const std::string wanted = text::UpperCase(port);
  for (int row = 0; row < cells_.Count(); ++row) {
    if (text::UpperCase(cells_.Port(row)) == wanted) return row;
  }
  return -1;
}

bool TPinAddressing::HasPort(const std::string& port) const {
  for (int row = 0; row < cells_.Count(); ++row) {
    if (cells_.Port(row) == port) return true;
  }
  return false;
}

bool TPinAddressing::GetBitIndexDDR(const std::string& port, int32_t& index) const {
  index = -1;
  bool found = false;
  for (int row = 0; row < cells_.Count(); ++row) {
    if (cells_.Port(row) != port) continue;
    // The first row of the port with a non-empty control-cell field decides the result; that field
    // holds the control cell's row number.
    const std::string ccell = cells_.CCell(row);
    if (ccell.empty()) continue;
    const std::optional<int32_t> number = text::ParseInteger(ccell);
    if (!number) {
      // A control-cell text that is not a number logs in red and returns before the navy line.
      AddToProtocol("Exception: index_of_control_cell := StrToInt(s);", clRed);
      index = -1;
      return false;
    }
    index = *number;
    found = true;
    break;
  }
  // Logged whether or not a row was found; when none is, the index stays -1 and the call returns
  // false.
  AddToProtocol("BitIndexDDR for " + port + " " + std::to_string(index), clNavy);
  return found;
}

bool TPinAddressing::GetBitIndexOutput(const std::string& port, int32_t& index) const {
  // "outp" or "bi" in the function text marks the output cell.
  index = FindCellByFunction(port, "outp", "bi");
  AddToProtocol("BitIndexOutput for " + port + " " + std::to_string(index), clNavy);
  return index >= 0;
}

bool TPinAddressing::GetBitIndexInput(const std::string& port, int32_t& index) const {
  // The same search with "inp", so a cell whose function contains "bi" can serve as both output
  // and input.
  index = FindCellByFunction(port, "inp", "bi");
  AddToProtocol("BitIndexInput for " + port + " " + std::to_string(index), clNavy);
  return index >= 0;
}

bool TPinAddressing::SetControlCell(int32_t index, bool enable) {
  if (index == -1) return true;
  if (!SettableRow(index)) return false;
  // The safe value disables the driver; anything but "1" counts as "0".
  const bool safeIsOne = cells_.Safe(index) == "1";
  // Example: with a safe value of "1", enabling writes 0 and disabling writes 1; with "0" or "X",
  // enabling writes 1.
  WriteCell(index, enable ? !safeIsOne : safeIsOne);
  return true;
}

bool TPinAddressing::SetCellValue(int32_t index, bool value) {
  if (index < 0) return true;  // any negative index: no cell, nothing to do
  if (!SettableRow(index)) return false;
  WriteCell(index, value);
  return true;
}
