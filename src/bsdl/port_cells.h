#pragma once
// Which boundary cells serve a port element: the cell that captures the pin, the cell
// that drives it and the control cell that enables the driver. Built from the system's
// cell table (the parser's TBScan_Cell elements, cell k = boundary bit k), so the cell
// numbers are the ones every scan uses.
//
// The line scanner stores vector ports its own way: an entry "5 (BC_1, D(0), OUTPUT3, X,
// 6, 1, Z)" becomes port "D(0OUTPUT3" with the later fields moved one place to the left,
// and "D (0)" becomes port "D" with function "0OUTPUT3". ReadCellPort undoes both, so
// vector elements resolve like scalar ports.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bsdl/bsdl_types.h"

// A cell's port element and fields as the file wrote them.
struct TCellPort {
  std::string Port;    // upper case; "*" or empty for a cell without a port
  int32_t Index = -1;  // vector element, -1 for a scalar port
  std::string Function, Safe, CCell, Disval, Rslt;
  bool operator==(const TCellPort&) const = default;
};
TCellPort ReadCellPort(const TBScan_Cell& cell);

struct TPinCells {
  int32_t Input = -1;   // captures the pin: INPUT, CLOCK, OBSERVE_ONLY or BIDIR
  int32_t Output = -1;  // drives the pin: OUTPUT2, OUTPUT3 or BIDIR
  // Enables the output; -1 when nothing does (the output drives whenever the device is
  // in EXTEST). An open-drain output (OUTPUT2 whose control cell is itself) has
  // Control == Output.
  int32_t Control = -1;
  int8_t DisableValue = -1;  // the control value that turns the output off; -1 unknown
  bool operator==(const TPinCells&) const = default;

  bool Observes() const { return Input >= 0; }
  bool Drives() const { return Output >= 0; }
  // Whether the driver can be switched off (to let another one drive the net).
  bool Releasable() const { return Control >= 0 && DisableValue >= 0; }
};

class TPortCellMap {
 public:
  TPortCellMap() = default;
  explicit TPortCellMap(const std::vector<TBScan_Cell>& cells);
  // The cells of a port element (case-insensitive; index -1 for a scalar port). All -1
  // when the register has none for it.
  TPinCells Find(std::string_view port, int32_t index = -1) const;
  size_t CellCount() const { return cellCount_; }

 private:
  std::unordered_map<std::string, TPinCells> byPort_;  // "D(0)" or "D", upper case
  size_t cellCount_ = 0;
};
