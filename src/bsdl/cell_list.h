#pragma once
// The cell list: row i is boundary cell i and bit i of the boundary-scan image. The
// cells' states (the BSDL description, the value, the direction) are typed values held
// by the BSDL model; their values are the master copy from which every cell load
// builds the image. A list view shows them: TCellList is the only code that knows the
// view's columns and the texts it shows ("0"/"1", "-", "input"/"output"), and every
// change of a state is written to the view's row at once. Everybody else reads and
// writes cells through it.

#include <optional>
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

// One cell's state: its BSDL description, its value (none until captured or set) and
// its direction.
struct TCellState {
  TBScan_Cell Cell;
  std::optional<bool> Value;
  TCellDirection Direction = TCellDirection::NotControl;
  bool operator==(const TCellState&) const = default;
};

// The cells' states and the list view that shows them (none: shown nowhere).
struct TCellStates {
  std::vector<TCellState> Rows;
  TListView* View = nullptr;
};

class TCellList {
 public:
  explicit TCellList(TCellStates& states) : states_(&states) {}

  int Count() const { return static_cast<int>(states_->Rows.size()); }
  bool Empty() const { return states_->Rows.empty(); }
  // The typed state of an existing row.
  const TCellState& State(int row) const { return states_->Rows.at(static_cast<size_t>(row)); }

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
  // Replaces all rows with these states.
  void Assign(std::vector<TCellState> states);
  void Clear();
  // Every distinct Port text except "*", in row order.
  std::vector<std::string> DistinctPorts() const;

  // Batches the view's change notifications of a run of changes into one.
  void BeginUpdate();
  void EndUpdate();

 private:
  TCellState& Mutable(int row) { return states_->Rows.at(static_cast<size_t>(row)); }
  // Writes a row's value and direction texts to the view.
  void ShowValue(int row);
  void ShowDirection(int row);

  TCellStates* states_;
};
