#pragma once
// The cell list: row i is boundary cell i and bit i of the boundary-scan image. Its
// Value column is the master copy of the cell values. TCellList is the only code that
// knows the list's columns and the texts it keeps ("0"/"1", "-", "input"/"output");
// everybody else reads and writes cells through it.

#include <string>
#include <vector>

#include "bsdl/bsdl_types.h"
#include "controls/controls.h"

// Columns of the list: the row caption (Num), then sub-items 0 to 8.
enum TCellColumn : int {
  colCellType = 0,
  colPort = 1,
  colFunction = 2,
  colSafe = 3,
  colCCell = 4,
  colDisval = 5,
  colRslt = 6,
  colValue = 7,
  colDirection = 8,
};

// The Direction column: "-" for a cell that is not a control cell; for a control cell
// empty until first captured or toggled, then "input" or "output".
enum class TCellDirection { NotControl, Unknown, Input, Output };

class TCellList {
 public:
  explicit TCellList(TListView& list) : list_(&list) {}

  int Count() const { return list_->Count(); }
  bool Empty() const { return list_->Count() == 0; }

  // The column texts of an existing row.
  std::string Num(int row) const;
  std::string CellType(int row) const;
  std::string Port(int row) const;
  std::string Function(int row) const;
  std::string Safe(int row) const;
  std::string CCell(int row) const;
  std::string ValueText(int row) const;
  std::string DirectionText(int row) const;

  // The cell's data bit: "1" is set, any other text (empty included) is clear.
  bool Value(int row) const;
  // Whether the cell has a value yet (captured or set).
  bool HasValue(int row) const;
  void SetValue(int row, bool value);
  TCellDirection Direction(int row) const;
  bool IsControlCell(int row) const { return Direction(row) != TCellDirection::NotControl; }
  // A control cell's direction from its value: at its safe value it releases the pins it
  // controls ("input"), at any other value it drives them ("output"). Other cells keep
  // their "-".
  void UpdateDirection(int row);
  // The double-click toggle: a cell with a value flips it ("0" becomes "1", any other
  // text "0") and a control cell's direction follows; a cell without a value is left.
  void ToggleValue(int row);

  // Replaces all rows with the cells, Values empty.
  void Fill(const std::vector<TBScan_Cell>& cells);
  void Clear() { list_->Clear(); }
  // Every distinct Port text except "*", in row order.
  std::vector<std::string> DistinctPorts() const;

  // Batches the change notifications of a run of changes into one.
  void BeginUpdate() { list_->BeginUpdate(); }
  void EndUpdate() { list_->EndUpdate(); }

 private:
  std::string Column(int row, int subItem) const;

  TListView* list_;
};
