#pragma once
// A BSDL file read as a whole for one device of the chain: the system parser's results
// (cells, instructions, instruction length), the file's identity and entity, and which
// data register each instruction selects. Read quietly (the parser's log lines are not
// written) and shared, unchanged, by everybody who works on that device.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bsdl/bsdl_identity.h"
#include "bsdl/bsdl_pin_map.h"
#include "bsdl/bsdl_types.h"
#include "bsdl/port_cells.h"

// The first instruction named so (case ignored); SAMPLE and PRELOAD stand in for each
// other. -1 when none.
int32_t FindInstructionIn(const std::vector<TBScan_InstructionRegister>& instructions,
                          const std::string& name);

// A data register between TDI and TDO: its name ("BOUNDARY", "BYPASS", "DEVICE_ID", or a
// register of the design) and its length in bits.
struct TDataRegister {
  std::string Name;
  uint32_t Bits = 0;
  bool operator==(const TDataRegister&) const = default;
};

struct TBsdlFile {
  std::string Path;
  std::string Entity;
  std::vector<TBScan_Cell> Cells;
  std::vector<TBScan_InstructionRegister> Instructions;
  int32_t IRLength = 0;
  TBSDLIdentity Identity;
  // REGISTER_ACCESS as the file gives it (instruction -> register).
  std::map<std::string, std::string> RegisterAccess;
  // Each port element's cells, and the ports with their package pins.
  TPortCellMap Ports;
  TBSDLPinMap PinMap;

  // The instruction of that name (SAMPLE and PRELOAD stand in for each other); nullptr
  // when the file has none.
  const TBScan_InstructionRegister* Instruction(const std::string& name) const;
  // The register an instruction of the file selects: REGISTER_ACCESS, else the
  // standard's own (EXTEST, SAMPLE, PRELOAD, INTEST: the boundary register; BYPASS,
  // HIGHZ, CLAMP: BYPASS; IDCODE, USERCODE: DEVICE_ID). Nothing when the file has no
  // such instruction or its register's length is not known.
  std::optional<TDataRegister> RegisterOf(const std::string& instruction) const;
};

// Parses the text of a BSDL file. Throws EPinloomError naming `path` when the parser
// stops or the file lacks what a device needs (see MissingBSDLParts).
TBsdlFile ParseBsdlFile(const std::string& path, std::string_view content);
// Reads the regular file at `path` and parses it as ParseBsdlFile does.
std::shared_ptr<const TBsdlFile> ReadBsdlFile(const std::string& path);
