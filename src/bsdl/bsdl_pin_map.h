#pragma once
// A BSDL file's ports and package pins: the port list, the PIN_MAP attribute and the
// PIN_MAP_STRING constant it names. Read by a tokenizer of its own, beside the system's
// line scanner (which keeps its own reading of vector ports): the pin view draws the
// package from this table, and the connection test maps netlist pins to boundary cells
// through it (with TPortCellMap, from the cell table).
//
// Usage:
//   const TBSDLPinMap map = ReadBSDLPinMap(text);
//   for (const TPinMapEntry& e : map.Entries) ... e.Name(), e.Pins ...
//   const TPinMapEntry* entry = map.FindPin("A1");   // which port a package pin is

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

enum class TPortMode : uint8_t { In, Out, InOut, Buffer, Linkage, Unknown };

// One port of the port list.
struct TBSDLPort {
  std::string Name;  // upper case
  TPortMode Mode = TPortMode::Unknown;
  bool Vector = false;  // bit_vector
  // The declared range of a vector, left bound first: (0 to 7) is 0, 7; (7 downto 0) is
  // 7, 0. Both 0 for a scalar port.
  int32_t Left = 0, Right = 0;
  size_t Width() const;  // elements: 1 for a scalar port
  // The element at a position of the range (0 = the left bound).
  int32_t IndexAt(size_t position) const;
  bool operator==(const TBSDLPort&) const = default;
};

// One port element and the package pins it is bonded to (several for a differential or
// multi-pin port, such as a supply bonded to many balls).
struct TPinMapEntry {
  std::string Port;               // upper case
  int32_t Index = -1;             // element of a vector port, -1 for a scalar port
  std::vector<std::string> Pins;  // package pin names, upper case; empty in a table by port
  TPortMode Mode = TPortMode::Unknown;
  std::string Name() const;  // "D(0)" or "D"
  bool operator==(const TPinMapEntry&) const = default;
};

struct TBSDLPinMap {
  std::string Entity;
  // The PIN_MAP_STRING constant used (the package name the file gives it, such as
  // LQFP100); empty when the file has none.
  std::string Package;
  std::vector<TBSDLPort> Ports;
  // With a package: the PIN_MAP_STRING's entries in its order, vectors by element.
  // Without one: a table by port, every element of every port, no pins.
  std::vector<TPinMapEntry> Entries;
  // What the reader skipped or doubted, one line each ("PIN_MAP: pin 12 is named twice
  // (A0, A1); kept for A0"). Empty for a clean file.
  std::vector<std::string> Problems;

  bool HasPackage() const { return !Package.empty(); }
  const TBSDLPort* FindPort(std::string_view name) const;  // case-insensitive
  // The entry a package pin belongs to (case-insensitive), nullptr when none.
  const TPinMapEntry* FindPin(std::string_view pin) const;
  // Every package pin in PIN_MAP order, each once.
  std::vector<std::string> PinNames() const;

  // Built by ReadBSDLPinMap: upper-cased pin name -> entry index.
  std::unordered_map<std::string, size_t> PinIndex;
};

// Reads the ports and the pin map of a BSDL text. Never throws: what cannot be read is
// left out and named in Problems. With several PIN_MAP_STRING constants (one per
// package), the one the PIN_MAP attribute names, through the PHYSICAL_PIN_MAP generic's
// default, is taken, else the first.
TBSDLPinMap ReadBSDLPinMap(std::string_view content);
