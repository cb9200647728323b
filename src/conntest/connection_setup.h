#pragma once
// What a connection test is set up from, and the board model built from it: the
// netlist, the constraints (a file and single ones), and the BSDL files and directories
// the user adds for the chain's devices. On a detected chain each device has its file
// and reference designator from the whole chain (its BSDL library, the user's choices);
// a dry run without an adapter assumes a chain of the candidate files instead.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "conntest/board_model.h"

struct TConnTestSettings {
  std::string Netlist;  // KiCad netlist export or CSV
  std::string ConstraintsFile;
  std::vector<std::string> Constraints;  // "net=hold0|hold1|nodrive|ignore", after the file's
  std::vector<std::string> BsdlFiles;    // taken by IDCODE before the library's
  // Searched with the BSDL library's directories, as is the netlist's directory.
  std::vector<std::string> BsdlDirectories;
  bool operator==(const TConnTestSettings&) const = default;
};

// The directories a connection test adds to the BSDL library: the settings' and the
// netlist's.
std::vector<std::string> ConnTestBsdlDirectories(const TConnTestSettings& settings);

// The BSDL files a dry run's chain is made of, in order: the given files, then each
// directory's (see ConnTestBsdlDirectories) BSDL files in name order.
std::vector<std::string> BsdlCandidates(const TConnTestSettings& settings);

// Reads the netlist and the constraints and builds the model on the chain's devices.
// Throws EPinloomError for a netlist or constraints file that cannot be read, a
// constraint that does not parse, and as BuildConnBoard does.
TConnBoard LoadConnBoard(const TConnTestSettings& settings, std::vector<TConnDevice> devices);

// The chain a dry run assumes without an adapter: one device per BSDL candidate that
// parses, in candidate order, each with the reference designator `refs` gives its
// position (else matched by the netlist's component values). `notes` receives one line
// per device and one per file skipped.
std::vector<TConnDevice> FileDevices(const TConnTestSettings& settings,
                                     const std::map<int32_t, std::string>& refs,
                                     std::vector<std::string>& notes);
