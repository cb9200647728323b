#pragma once
// Pin addressing by port name: the rows of a pin's output, input and control cells, and
// single-cell setters that write the cell list and the image at once, so that the next
// scan takes the change to the device.

#include <cstdint>
#include <string>

#include "bsdl/cell_list.h"

class TScanEngine;

class TPinAddressing {
 public:
  TPinAddressing(TCellList cells, TScanEngine& engine) : cells_(cells), engine_(engine) {}

  // The first row whose Port equals the name without regard to case, -1 when none.
  int32_t CellIndexFromPort(const std::string& port) const;
  // Whether a row's Port is exactly the name (the comparison of the lookups below).
  bool HasPort(const std::string& port) const;
  // The lookups compare the port exactly, set the index (-1 when nothing is found) and
  // log it in navy.
  bool GetBitIndexDDR(const std::string& port, int32_t& index) const;
  bool GetBitIndexOutput(const std::string& port, int32_t& index) const;
  bool GetBitIndexInput(const std::string& port, int32_t& index) const;

  // A control cell at its enabling (opposite of safe) or disabling (safe) value; -1 is
  // ignored (true), any other index outside the list refused (false).
  bool SetControlCell(int32_t index, bool enable);
  // A cell's value; -1 is ignored (true), any other index outside the list refused.
  bool SetCellValue(int32_t index, bool value);

 private:
  int32_t FindCellByFunction(const std::string& port, const char* a, const char* b) const;
  bool SettableRow(int32_t index) const;
  void WriteCell(int32_t index, bool value);

  TCellList cells_;
  TScanEngine& engine_;
};
