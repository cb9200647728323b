/*
 * Keeps the typed cell states in a shared TCellStates and mirrors each change onto its list view
 * when one is attached. Every setter changes the state first and then rewrites the affected
 * sub-items, and BeginUpdate and EndUpdate bracket multi-step changes. Row accessors go through
 * std::vector::at, so an invalid row throws std::out_of_range.
 */
#include "bsdl/cell_list.h"

#include <unordered_set>

namespace {

constexpr const char* kOne = "1";
constexpr const char* kZero = "0";
constexpr const char* kNotControl = "-";
constexpr const char* kInput = "input";
constexpr const char* kOutput = "output";

std::string ValueTextOf(const std::optional<bool>& value) {
  if (!value) return "";
  return *value ? kOne : kZero;
}

std::string DirectionTextOf(TCellDirection direction) {
  switch (direction) {
    case TCellDirection::NotControl:
      return kNotControl;
    case TCellDirection::Input:
      return kInput;
    case TCellDirection::Output:
      return kOutput;
    case TCellDirection::Unknown:
      break;
  }
  return "";
}

TListItem CellRow(const TCellState& state) {
  const TBScan_Cell& cell = state.Cell;
  // The caption is the cell number and the sub-items follow TCellColumn order, colCellType through
  // colDirection, so that enum and this list must agree; value and direction texts are empty until
  // known.
  return {std::to_string(cell.Num),
          {cell.CellType, cell.Port, cell.Function, cell.Safe, cell.CCell, cell.Disval, cell.Rslt,
           ValueTextOf(state.Value), DirectionTextOf(state.Direction)}};
}

}  // namespace

std::string TCellList::Num(int row) const {
  return std::to_string(State(row).Cell.Num);
}
std::string TCellList::CellType(int row) const {
  return State(row).Cell.CellType;
}
std::string TCellList::Port(int row) const {
  return State(row).Cell.Port;
}
std::string TCellList::Function(int row) const {
  return State(row).Cell.Function;
}
std::string TCellList::Safe(int row) const {
  return State(row).Cell.Safe;
}
std::string TCellList::CCell(int row) const {
  return State(row).Cell.CCell;
}
std::string TCellList::ValueText(int row) const {
  return ValueTextOf(State(row).Value);
}
std::string TCellList::DirectionText(int row) const {
  return DirectionTextOf(State(row).Direction);
}

bool TCellList::Value(int row) const {
  return State(row).Value.value_or(false);
}

bool TCellList::HasValue(int row) const {
  return State(row).Value.has_value();
}

void TCellList::SetValue(int row, bool value) {
  Mutable(row).Value = value;
  ShowValue(row);
}

TCellDirection TCellList::Direction(int row) const {
  return State(row).Direction;
}

void TCellList::UpdateDirection(int row) {
  if (!IsControlCell(row)) return;
  // Without a value ValueText is empty, so a control cell with a non-empty safe value reads as
  // output. With Safe "0", value 0 gives input and value 1 gives output.
  Mutable(row).Direction =
      ValueText(row) == Safe(row) ? TCellDirection::Input : TCellDirection::Output;
  ShowDirection(row);
}

void TCellList::ToggleValue(int row) {
  if (!HasValue(row)) return;
  // Bracketing merges the value write and the direction write into one view notification.
  BeginUpdate();
  // "0" becomes "1", any other value "0".
  SetValue(row, ValueText(row) == kZero);
  UpdateDirection(row);
  EndUpdate();
}

void TCellList::Fill(const std::vector<TBScan_Cell>& cells) {
  std::vector<TCellState> states;
  states.reserve(cells.size());
  for (const TBScan_Cell& cell : cells) {
    // A cell counts as a control cell when its Function text contains upper-case "CONTROL"; its
    // direction stays Unknown until UpdateDirection runs.
    const bool control = cell.Function.find("CONTROL") != std::string::npos;
    states.push_back(
        {cell, std::nullopt, control ? TCellDirection::Unknown : TCellDirection::NotControl});
  }
  Assign(std::move(states));
}

void TCellList::Assign(std::vector<TCellState> states) {
  // Rows are stored even with no view attached. The view rows are built in the same order, so view
  // row i stays state row i, which ShowValue and ShowDirection rely on.
  states_->Rows = std::move(states);
  if (states_->View == nullptr) return;
  std::vector<TListItem> rows;
  rows.reserve(states_->Rows.size());
  for (const TCellState& state : states_->Rows) rows.push_back(CellRow(state));
  // One notification for the whole refill, so a view repaints once.
  BeginUpdate();
  states_->View->Clear();
  states_->View->SetRows(std::move(rows));
  EndUpdate();
}

void TCellList::Clear() {
  states_->Rows.clear();
  if (states_->View != nullptr) states_->View->Clear();
}

std::vector<std::string> TCellList::DistinctPorts() const {
  std::vector<std::string> ports;
  std::unordered_set<std::string> seen;
  for (const TCellState& state : states_->Rows) {
    const std::string& port = state.Cell.Port;
    // The first occurrence sets the order, and "*" is left out.
    if (port != "*" && seen.insert(port).second) ports.push_back(port);
  }
  return ports;
}

void TCellList::BeginUpdate() {
  if (states_->View != nullptr) states_->View->BeginUpdate();
}

void TCellList::EndUpdate() {
  if (states_->View != nullptr) states_->View->EndUpdate();
}

void TCellList::ShowValue(int row) {
  if (states_->View != nullptr) states_->View->SetSubItem(row, colValue, ValueText(row));
}

void TCellList::ShowDirection(int row) {
  if (states_->View != nullptr) states_->View->SetSubItem(row, colDirection, DirectionText(row));
}
