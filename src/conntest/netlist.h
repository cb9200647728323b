#pragma once
// A board's netlist as the connection test reads it: the components and, per net, the
// pins on it. Read from KiCad's netlist export (the "kicadsexpr" format, KiCad 5 to 8)
// or from a plain CSV of net,ref,pin lines that any EDA tool can write.
//
// The readers check the structure and throw EPinloomError "netlist FILE: line N: ..."
// for what is not a netlist (not s-expressions, truncated, no (export ...) or (nets ...),
// a node without ref or pin, a CSV line without three fields). What a valid file says
// about the board (unknown references, pins a package lacks) is for the board model.

#include <string>
#include <string_view>
#include <vector>

struct TNetlistComponent {
  std::string Ref;    // "U1"
  std::string Value;  // "PL_MCU100", "10k"
  std::string Footprint;
  std::string Part;  // the library part (libsource), when given
};

struct TNetlistNode {
  std::string Ref;          // "U1"
  std::string Pin;          // the package pin, "12" or "A7"
  std::string PinFunction;  // "PA3", when given
  std::string PinType;      // input, output, bidirectional, passive, power_in, ...
};

struct TNetlistNet {
  std::string Name;  // "/SDA", "GND"
  std::vector<TNetlistNode> Nodes;
};

struct TNetlist {
  std::vector<TNetlistComponent> Components;
  std::vector<TNetlistNet> Nets;
  const TNetlistComponent* FindComponent(std::string_view ref) const;
};

// `source` names the text in the messages.
TNetlist ReadKicadNetlist(std::string_view text, const std::string& source = "netlist");
TNetlist ReadCsvNetlist(std::string_view text, const std::string& source = "netlist");

// A file in either format: KiCad's when its first non-blank character is "(", else CSV.
// Files above kMaxNetlistBytes are refused before they are read.
constexpr size_t kMaxNetlistBytes = 64u << 20;
TNetlist ReadNetlistFile(const std::string& path);
