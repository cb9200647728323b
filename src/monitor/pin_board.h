#pragma once
// The pins of the devices a pin view shows: per device its package pins (from the BSDL
// file's PIN_MAP, or a table by port without one), where each sits on the package, the
// boundary cells that serve it, and its state after the last scan. A view only draws
// what this holds; the pin monitor reads levels from it.
//
// A pin's state: driven high or low while its driver is enabled (in EXTEST by the value
// shifted in, otherwise as the device's own logic drives it), else input high or low
// from its input cell, else Z (driver off and nothing to read); linkage and power pins,
// and ports without cells, have no state. A pin whose level changed between the last
// two scans counts as toggling.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bsdl/bsdl_pin_map.h"
#include "bsdl/bsdl_types.h"
#include "bsdl/package_layout.h"
#include "bsdl/port_cells.h"
#include "monitor/pin_source.h"

enum class TPinState : uint8_t {
  Unknown,
  InputLow,
  InputHigh,
  DrivenLow,
  DrivenHigh,
  HighZ,
  Linkage
};

// '0', '1', 'z' or 'x' (unknown, linkage): the pin's level as a waveform shows it.
char PinLevel(TPinState state);
// "input high", "driven low", "Z", "linkage", ...
const char* PinStateText(TPinState state);
// The state of a pin served by `cells` after a scan of its device.
TPinState ClassifyPin(const TPinCells& cells, const TDeviceCapture& capture);
// What the values a scan is to shift in (bit k for cell k) drive at a pin.
TPinDrive DriveOf(const TPinCells& cells, const std::vector<bool>& bits);

struct TPinInfo {
  std::string Pin;   // package pin name; the port element's name in a table by port
  std::string Port;  // port element: "TIN0", "D(0)"
  TPortMode Mode = TPortMode::Unknown;
  TPinCells Cells;
  std::string Function;  // the cells' functions, for a tooltip: "OUTPUT3 / INPUT"
};

class TDevicePins {
 public:
  // The pins of a device from its pin map and the parsed cell table; without a
  // PIN_MAP (or with an empty one), one pin per port element of the cells. Port
  // elements with cells that the PIN_MAP leaves out follow the package's pins, named by
  // the element, in a row below it (each named in Problems()). An empty name takes the
  // file's entity name.
  TDevicePins(int32_t position, std::string name, const TBSDLPinMap& map,
              const std::vector<TBScan_Cell>& cells);
  // The same from the BSDL text, its pin map read here.
  TDevicePins(int32_t position, std::string name, std::string_view bsdlText,
              const std::vector<TBScan_Cell>& cells);

  int32_t Position() const { return position_; }
  const std::string& Name() const { return name_; }
  const std::string& Package() const { return package_; }
  const TPackageLayout& Layout() const { return layout_; }
  const std::vector<TPinInfo>& Pins() const { return pins_; }
  // What the pin map reader doubted, one line each.
  const std::vector<std::string>& Problems() const { return problems_; }
  // A pin by port element ("TIN0", "d(0)") or, failing that, by package pin name;
  // case-insensitive; -1 when none.
  int32_t Find(std::string_view name) const;

  // The states after the last Apply (Unknown before the first), whether each changed
  // in it, and whether the values are stale (the last scan failed).
  TPinState State(size_t pin) const { return states_.at(pin); }
  bool Toggled(size_t pin) const { return toggled_.at(pin) != 0; }
  bool Stale() const { return stale_; }
  void Apply(const TDeviceCapture& capture);
  void MarkStale() { stale_ = true; }

 private:
  int32_t position_;
  std::string name_;
  std::string package_;
  std::vector<TPinInfo> pins_;
  TPackageLayout layout_;
  std::vector<std::string> problems_;
  std::vector<TPinState> states_;
  std::vector<uint8_t> toggled_;
  bool stale_ = false;

  // The port elements with cells that the pins so far leave out, after them.
  void AddUnmappedPorts(const std::vector<TBScan_Cell>& cells, const TPortCellMap& cellMap);
};

// The devices of a view, refreshed together by one scan of a source.
class TPinBoard {
 public:
  void Clear() { devices_.clear(); }
  void Add(TDevicePins device) { devices_.push_back(std::move(device)); }
  std::vector<TDevicePins>& Devices() { return devices_; }
  const std::vector<TDevicePins>& Devices() const { return devices_; }
  // The device at a chain position, nullptr when the board has none.
  TDevicePins* AtPosition(int32_t position);
  // Applies each device's capture to the device at its position.
  void Apply(const TPinScan& scan);
  void MarkStale();

 private:
  std::vector<TDevicePins> devices_;
};
