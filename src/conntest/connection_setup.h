#pragma once
// What a connection test is set up from, and the board model built from it on a
// detected chain: the netlist, the constraints (a file and single ones), the BSDL files
// that may describe the chain's devices (files and directories, picked by IDCODE), and
// the references the user gives to chain positions.

#include <string>
#include <vector>

#include "conntest/board_model.h"

struct TConnTestSettings {
  std::string Netlist;  // KiCad netlist export or CSV
  std::string ConstraintsFile;
  std::vector<std::string> Constraints;  // "net=hold0|hold1|nodrive|ignore", after the file's
  std::vector<std::string> BsdlFiles;
  std::vector<std::string> BsdlDirectories;  // *.bsd and *.bsdl files, in name order
  // Per chain position, its reference designator; empty (or missing) ones are matched
  // by the BSDL entity or IDCODE against the components' values.
  std::vector<std::string> References;
  bool operator==(const TConnTestSettings&) const = default;
};

// The BSDL files a chain's devices may take, in the order they are tried: the given
// files, then each directory's files, then the netlist's directory's.
std::vector<std::string> BsdlCandidates(const TConnTestSettings& settings);

// The chain devices: each position gets the first candidate whose IDCODE is the
// device's (version field and the file's X bits ignored) or none (it stays in BYPASS).
// `notes` receives one line per position saying which file it took or that none fits;
// files that do not parse are skipped with a line.
std::vector<TConnDevice> ChainDevices(const std::vector<std::string>& chainIdCodes,
                                      const TConnTestSettings& settings,
                                      std::vector<std::string>& notes);

// Reads the netlist and the constraints and builds the model on the chain's devices.
// Throws EPinloomError for a netlist or constraints file that cannot be read, a
// constraint that does not parse, and as BuildConnBoard does.
TConnBoard LoadConnBoard(const TConnTestSettings& settings, std::vector<TConnDevice> devices);

// The chain a dry run assumes without an adapter: one device per BSDL candidate that
// parses, in candidate order (References apply in that order).
std::vector<TConnDevice> FileDevices(const TConnTestSettings& settings,
                                     std::vector<std::string>& notes);
