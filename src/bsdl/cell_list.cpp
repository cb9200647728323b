#include "bsdl/cell_list.h"

#include <unordered_set>

namespace {

constexpr const char* kOne = "1";
constexpr const char* kZero = "0";
constexpr const char* kNotControl = "-";
constexpr const char* kInput = "input";
constexpr const char* kOutput = "output";

TListItem CellRow(const TBScan_Cell& cell) {
  const bool control = cell.Function.find("CONTROL") != std::string::npos;
  return {std::to_string(cell.Num),
          {cell.CellType, cell.Port, cell.Function, cell.Safe, cell.CCell, cell.Disval, cell.Rslt,
           "", control ? "" : kNotControl}};
}

}  // namespace

std::string TCellList::Column(int row, int subItem) const {
  return list_->Cell(row, subItem + 1);
}

std::string TCellList::Num(int row) const {
  return list_->Cell(row, 0);
}
std::string TCellList::CellType(int row) const {
  return Column(row, colCellType);
}
std::string TCellList::Port(int row) const {
  return Column(row, colPort);
}
std::string TCellList::Function(int row) const {
  return Column(row, colFunction);
}
std::string TCellList::Safe(int row) const {
  return Column(row, colSafe);
}
std::string TCellList::CCell(int row) const {
  return Column(row, colCCell);
}
std::string TCellList::ValueText(int row) const {
  return Column(row, colValue);
}
std::string TCellList::DirectionText(int row) const {
  return Column(row, colDirection);
}

bool TCellList::Value(int row) const {
  return ValueText(row) == kOne;
}

bool TCellList::HasValue(int row) const {
  return !ValueText(row).empty();
}

void TCellList::SetValue(int row, bool value) {
  list_->SetSubItem(row, colValue, value ? kOne : kZero);
}

TCellDirection TCellList::Direction(int row) const {
  const std::string text = DirectionText(row);
  if (text == kNotControl) return TCellDirection::NotControl;
  if (text == kInput) return TCellDirection::Input;
  if (text == kOutput) return TCellDirection::Output;
  return TCellDirection::Unknown;
}

void TCellList::UpdateDirection(int row) {
  if (!IsControlCell(row)) return;
  list_->SetSubItem(row, colDirection, ValueText(row) == Safe(row) ? kInput : kOutput);
}

void TCellList::ToggleValue(int row) {
  if (!HasValue(row)) return;
  BeginUpdate();
  SetValue(row, ValueText(row) == kZero);
  UpdateDirection(row);
  EndUpdate();
}

void TCellList::Fill(const std::vector<TBScan_Cell>& cells) {
  std::vector<TListItem> rows;
  rows.reserve(cells.size());
  for (const TBScan_Cell& cell : cells) rows.push_back(CellRow(cell));
  // One notification for the whole refill, so a view repaints once.
  BeginUpdate();
  list_->Clear();
  list_->SetRows(std::move(rows));
  EndUpdate();
}

std::vector<std::string> TCellList::DistinctPorts() const {
  std::vector<std::string> ports;
  std::unordered_set<std::string> seen;
  for (int row = 0; row < Count(); ++row) {
    std::string port = Port(row);
    if (port != "*" && seen.insert(port).second) ports.push_back(std::move(port));
  }
  return ports;
}
