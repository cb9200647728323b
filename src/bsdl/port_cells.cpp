/*
 * Builds per-port lookups from the boundary register. ReadCellPort first repairs each cell's port
 * and function fields. The TPortCellMap constructor then files every cell that names a port under
 * a key from ElementKey, keeping the first capturing cell, the first driving cell and that
 * driver's control cell and disable value. Find builds the same key from the caller's name and
 * index, so both sides agree on upper case and the "NAME(i)" form.
 */
#include "bsdl/port_cells.h"

#include <cctype>

#include "platform/text_utils.h"

namespace {

bool IsDigit(char c) {
  return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// Splits "31BIDIR" into 31 and "BIDIR"; nothing when the text does not start with a
// digit.
bool SplitLeadingIndex(const std::string& s, int32_t& index, std::string& rest) {
  size_t n = 0;
  while (n < s.size() && IsDigit(s[n])) ++n;
  const auto value = text::ParseDecimal(s.substr(0, n));
  if (n == 0 || !value) return false;
  index = *value;
  rest = s.substr(n);
  return true;
}

// A scalar port, or one already written "D(0)", keeps index -1 and yields its own name, so ("d",
// 0) and ("D(0)", -1) both give the key "D(0)".
std::string ElementKey(std::string_view port, int32_t index) {
  std::string key = text::UpperCase(port);
  if (index >= 0) key += "(" + std::to_string(index) + ")";
  return key;
}

bool Contains(const std::string& function, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (function == name) return true;
  return false;
}

}  // namespace

TCellPort ReadCellPort(const TBScan_Cell& cell) {
  TCellPort p{text::UpperCase(cell.Port),
              -1,
              text::UpperCase(cell.Function),
              cell.Safe,
              cell.CCell,
              cell.Disval,
              cell.Rslt};
  const size_t open = p.Port.find('(');
  int32_t index = 0;
  std::string rest;
  // Taken only when a "(" has no ")" and digits follow it. For the header's example this gives
  // Port "D", Index 0, Function "OUTPUT3", Safe "X", CCell "6", Disval "1" and Rslt "Z"; the Rslt
  // field as stored is dropped.
  if (open != std::string::npos && p.Port.find(')') == std::string::npos &&
      SplitLeadingIndex(p.Port.substr(open + 1), index, rest)) {
    // "D(0OUTPUT3": the function ran into the port, every later field moved left.
    p = {p.Port.substr(0, open),
         index,
         rest,
         text::UpperCase(cell.Function),
         cell.Safe,
         cell.CCell,
         cell.Disval};
  } else if (SplitLeadingIndex(p.Function, index, rest)) {
    // "D (0)": the index ran into the function.
    p.Index = index;
    p.Function = rest;
  }
  return p;
}

TPortCellMap::TPortCellMap(const std::vector<TBScan_Cell>& cells) : cellCount_(cells.size()) {
  for (size_t k = 0; k < cells.size(); ++k) {
    const TCellPort c = ReadCellPort(cells[k]);
    if (c.Port.empty() || c.Port == "*") continue;
    TPinCells& pin = byPort_[ElementKey(c.Port, c.Index)];
    const auto cell = static_cast<int32_t>(k);
    const bool bidir = c.Function == "BIDIR";
    // The first cell of each kind counts, as in the lookups by port name.
    if (pin.Input < 0 && (bidir || Contains(c.Function, {"INPUT", "CLOCK", "OBSERVE_ONLY"})))
      pin.Input = cell;
    // BIDIR fills both slots. The control cell and disable value come only with the first output
    // cell. A CCell outside the register leaves Control at -1, and a Disval other than "0" or "1"
    // leaves DisableValue at -1.
    if (pin.Output < 0 && (bidir || Contains(c.Function, {"OUTPUT2", "OUTPUT3"}))) {
      pin.Output = cell;
      const auto control = text::ParseDecimal(c.CCell);
      if (control && *control >= 0 && static_cast<size_t>(*control) < cells.size()) {
        pin.Control = *control;
        if (c.Disval == "0" || c.Disval == "1")
          pin.DisableValue = static_cast<int8_t>(c.Disval[0] - '0');
      }
    }
  }
}

TPinCells TPortCellMap::Find(std::string_view port, int32_t index) const {
  const auto it = byPort_.find(ElementKey(port, index));
  return it == byPort_.end() ? TPinCells{} : it->second;
}
