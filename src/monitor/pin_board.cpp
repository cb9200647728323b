/*
 * Turns a device's pin map and cell table into a list of pins, classifies each pin after a scan
 * and notes which ones toggled. The constructor makes one TPinInfo per package pin, or per port
 * element when there is no pin map, and lays out the package. AddUnmappedPorts then appends ports
 * that have cells but no pin, in a row below the package. The states are sized only after that.
 * TPinBoard routes each capture of a scan to the device at the same chain position.
 */
#include "monitor/pin_board.h"

#include <algorithm>

#include "platform/text_utils.h"

namespace {

// A negative cell (none) or one past the end reads as 0.
bool Bit(const std::vector<uint8_t>& bits, int32_t cell) {
  return cell >= 0 && static_cast<size_t>(cell) < bits.size() &&
         bits[static_cast<size_t>(cell)] != 0;
}

// A capture fits when Driven is as long as Captured and each of the pin's cells is absent or
// inside it. Otherwise ClassifyPin reports Unknown instead of reading out of range.
bool Covers(const TDeviceCapture& capture, const TPinCells& cells) {
  const size_t n = capture.Captured.size();
  const auto fits = [n](int32_t cell) { return cell < 0 || static_cast<size_t>(cell) < n; };
  return capture.Driven.size() == n && fits(cells.Input) && fits(cells.Output) &&
         fits(cells.Control);
}

// The function texts of a pin's cells: "OUTPUT3 / INPUT", "BIDIR".
std::string CellFunctions(const TPinCells& cells, const std::vector<TBScan_Cell>& table) {
  std::string text;
  // The output cell comes first, giving "OUTPUT3 / INPUT". A cell serving both roles yields one
  // "BIDIR", because a function already in the text is skipped.
  for (const int32_t cell : {cells.Output, cells.Input}) {
    if (cell < 0 || static_cast<size_t>(cell) >= table.size()) continue;
    const std::string function = ReadCellPort(table[static_cast<size_t>(cell)]).Function;
    if (text.find(function) != std::string::npos) continue;
    text += (text.empty() ? "" : " / ") + function;
  }
  return text;
}

// A table by port from the cells alone: each port element once, in cell order.
std::vector<TPinMapEntry> EntriesOfCells(const std::vector<TBScan_Cell>& cells) {
  std::vector<TPinMapEntry> entries;
  for (const TBScan_Cell& cell : cells) {
    const TCellPort port = ReadCellPort(cell);
    // Cells with no port, or with "*", serve no port element.
    if (port.Port.empty() || port.Port == "*") continue;
    TPinMapEntry entry;
    entry.Port = port.Port;
    entry.Index = port.Index;
    // The first cell of a port element decides its place; later cells of the same element are
    // dropped.
    if (std::find(entries.begin(), entries.end(), entry) == entries.end()) entries.push_back(entry);
  }
  return entries;
}

}  // namespace

char PinLevel(TPinState state) {
  switch (state) {
    case TPinState::InputLow:
    case TPinState::DrivenLow:
      return '0';
    case TPinState::InputHigh:
    case TPinState::DrivenHigh:
      return '1';
    case TPinState::HighZ:
      return 'z';
    // Unknown and Linkage both land here.
    default:
      return 'x';
  }
}

const char* PinStateText(TPinState state) {
  switch (state) {
    case TPinState::InputLow:
      return "input low";
    case TPinState::InputHigh:
      return "input high";
    case TPinState::DrivenLow:
      return "driven low";
    case TPinState::DrivenHigh:
      return "driven high";
    case TPinState::HighZ:
      return "Z";
    case TPinState::Linkage:
      return "linkage";
    default:
      return "unknown";
  }
}

TPinState ClassifyPin(const TPinCells& cells, const TDeviceCapture& capture) {
  // Tested before the capture, so a pin with no cells is Linkage even when the scan missed its
  // device.
  if (!cells.Observes() && !cells.Drives()) return TPinState::Linkage;
  if (!Covers(capture, cells)) return TPinState::Unknown;
  // In EXTEST the boundary register drives: the values shifted in count. Otherwise the
  // device's logic drives, and the capture tells how.
  const std::vector<uint8_t>& drive = capture.Extest ? capture.Driven : capture.Captured;
  // The driver is on when the control bit differs from the disable value. With DisableValue 1 and
  // a control bit of 0, false != true gives enabled. Pins without a control cell drive whenever
  // they have an output cell.
  const bool enabled = cells.Drives() && (!cells.Releasable() ||
                                          Bit(drive, cells.Control) != (cells.DisableValue == 1));
  if (enabled) return Bit(drive, cells.Output) ? TPinState::DrivenHigh : TPinState::DrivenLow;
  // The input is always read from Captured, even in EXTEST.
  if (cells.Observes())
    return Bit(capture.Captured, cells.Input) ? TPinState::InputHigh : TPinState::InputLow;
  return TPinState::HighZ;
}

TPinDrive DriveOf(const TPinCells& cells, const std::vector<bool>& bits) {
  const auto bit = [&bits](int32_t cell) {
    return cell >= 0 && static_cast<size_t>(cell) < bits.size() && bits[static_cast<size_t>(cell)];
  };
  // The same enable test as ClassifyPin, but applied to the bits the next scan will shift in.
  const bool enabled = !cells.Releasable() || bit(cells.Control) != (cells.DisableValue == 1);
  if (!enabled) return TPinDrive::Released;
  return bit(cells.Output) ? TPinDrive::High : TPinDrive::Low;
}

TDevicePins::TDevicePins(int32_t position, std::string name, std::string_view bsdlText,
                         const std::vector<TBScan_Cell>& cells)
    : TDevicePins(position, std::move(name), ReadBSDLPinMap(bsdlText), cells) {}

TDevicePins::TDevicePins(int32_t position, std::string name, const TBSDLPinMap& map,
                         const std::vector<TBScan_Cell>& cells)
    : position_(position), name_(std::move(name)) {
  const TPortCellMap cellMap(cells);
  // A device at position 3 with no name and no entity becomes "DEVICE3".
  if (name_.empty()) name_ = map.Entity.empty() ? "DEVICE" + std::to_string(position) : map.Entity;
  // An empty PIN_MAP_STRING gives no package to draw: the table is by port.
  package_ = map.Entries.empty() ? std::string() : map.Package;
  problems_ = map.Problems;
  std::vector<std::string> names;
  // A port element mapped to pins "A1" and "B2" gives two pins that share its Port, Cells and
  // Function.
  for (const TPinMapEntry& entry : map.Entries.empty() ? EntriesOfCells(cells) : map.Entries) {
    TPinInfo info;
    info.Port = entry.Name();
    info.Mode = entry.Mode;
    info.Cells = cellMap.Find(entry.Port, entry.Index);
    info.Function = CellFunctions(info.Cells, cells);
    // A table by port has no package pins: the port stands for its pin.
    const std::vector<std::string> pins =
        entry.Pins.empty() ? std::vector<std::string>{info.Port} : entry.Pins;
    for (const std::string& pin : pins) {
      info.Pin = pin;
      pins_.push_back(info);
      names.push_back(pin);
    }
  }
  // Laid out from the mapped pins alone, so that the unmapped ports can go below Height.
  layout_ = LayoutPackage(names, package_);
  AddUnmappedPorts(cells, cellMap);
  // Sized after AddUnmappedPorts, so that State and Toggled cover those pins too.
  states_.assign(pins_.size(), TPinState::Unknown);
  toggled_.assign(pins_.size(), 0);
}

void TDevicePins::AddUnmappedPorts(const std::vector<TBScan_Cell>& cells,
                                   const TPortCellMap& cellMap) {
  double x = 0;
  const double y = layout_.Height + 1;
  for (const TPinMapEntry& entry : EntriesOfCells(cells)) {
    const std::string port = entry.Name();
    // The comparison ignores case, matching Find.
    const bool mapped = std::any_of(pins_.begin(), pins_.end(), [&port](const TPinInfo& pin) {
      return text::SameText(pin.Port, port);
    });
    if (mapped) continue;
    problems_.push_back("PIN_MAP: " + port +
                        " has boundary cells but no package pin; shown by its name");
    TPinInfo info;
    info.Pin = port;
    info.Port = port;
    info.Cells = cellMap.Find(entry.Port, entry.Index);
    info.Function = CellFunctions(info.Cells, cells);
    pins_.push_back(info);
    layout_.Pins.push_back({port, x, y, TPinSide::None});
    // Unmapped ports sit one unit apart from x 0. With two of them, Height becomes y + 1 and Width
    // becomes at least 2.
    x += 1;
  }
  if (x > 0) {
    layout_.Height = y + 1;
    layout_.Width = std::max(layout_.Width, x);
  }
}

int32_t TDevicePins::Find(std::string_view name) const {
  // All ports are searched before any pin name, so a port match wins over another pin's package
  // name.
  for (const bool byPort : {true, false}) {
    for (size_t k = 0; k < pins_.size(); ++k) {
      if (text::SameText(byPort ? pins_[k].Port : pins_[k].Pin, name))
        return static_cast<int32_t>(k);
    }
  }
  return -1;
}

void TDevicePins::Apply(const TDeviceCapture& capture) {
  for (size_t k = 0; k < pins_.size(); ++k) {
    const TPinState state = ClassifyPin(pins_[k].Cells, capture);
    // Levels, not states, are compared, so DrivenHigh to InputHigh ('1' to '1') is no toggle, but
    // InputLow to HighZ ('0' to 'z') is. The first Apply never toggles.
    toggled_[k] = states_[k] != TPinState::Unknown && PinLevel(state) != PinLevel(states_[k]);
    states_[k] = state;
  }
  stale_ = false;
}

TDevicePins* TPinBoard::AtPosition(int32_t position) {
  for (TDevicePins& device : devices_) {
    if (device.Position() == position) return &device;
  }
  return nullptr;
}

void TPinBoard::Apply(const TPinScan& scan) {
  for (const TDeviceCapture& capture : scan.Devices) {
    // Captures with no device on the board are ignored. Devices the scan left out keep their old
    // states and toggles.
    if (TDevicePins* device = AtPosition(capture.Position)) device->Apply(capture);
  }
}

void TPinBoard::MarkStale() {
  for (TDevicePins& device : devices_) device.MarkStale();
}
