#pragma once
// What the programmers need to know of a flash, whether it came from the fixed type
// table or from the part's own description (SFDP for serial NOR, CFI for parallel NOR):
// size, erase units with their opcodes, the program unit, addressing and the datasheet
// times every wait is bounded by. The parsers of the two descriptions live here too; they
// read through a callback, so they are tested on byte tables.

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// A description the programmer cannot work with; the text says what is wrong.
class EFlashDescriptionError : public std::runtime_error {
 public:
  explicit EFlashDescriptionError(const std::string& message) : std::runtime_error(message) {}
};

// ---- Serial NOR ----

struct TSpiEraseType {
  uint32_t Size = 0;  // bytes
  uint8_t Opcode = 0;
  uint8_t Opcode4 = 0;  // its form with a 4-byte address (4-byte instruction set); 0: none
  uint8_t Type = 0;     // the table's erase type, 1 ... 4
  double TypicalSeconds = 0;
  double MaxSeconds = 0;
};

// How addresses above 16 MiB are reached.
enum class TSpiAddressing : uint8_t {
  ThreeBytes,         // the flash has at most 16 MiB
  FourByteOnly,       // the flash takes 4 address bytes with every command
  FourByteOpcodes,    // the 4-byte instruction set (13h, 12h, ...): nothing to switch
  EnterFourByteMode,  // B7h (after WREN when the table says so) before, E9h after
};

struct TSpiGeometry {
  std::string Name;      // for the log: "Winbond W25Q256JV" or the table's type name
  std::string Revision;  // "SFDP rev B"; empty for a table type
  uint32_t Size = 0;
  uint32_t PageSize = 256;
  std::vector<TSpiEraseType> Erases;  // by size, smallest first
  TSpiAddressing Addressing = TSpiAddressing::ThreeBytes;
  bool WriteEnableBeforeModeChange = false;
  uint8_t ReadOpcode = 0x03;
  uint8_t ProgramOpcode = 0x02;
  double PageProgramTypical = 0.8e-3;
  double PageProgramMax = 5e-3;
  // The busy bit: WIP (bit 0 of 05h, 1 = busy) or, when the table names only that,
  // bit 7 of the flag status register (70h, 1 = ready).
  bool FlagStatusPolling = false;

  uint8_t AddressBytes() const { return Addressing == TSpiAddressing::ThreeBytes ? 3 : 4; }
  // The erase types the chosen addressing can send, with the opcode to send.
  std::vector<TSpiEraseType> UsableErases() const;
  // "32 MiB, SFDP rev B, 4 KiB/32 KiB/64 KiB erase"
  std::string Description() const;
};

// SFDP: reads `count` bytes of the SFDP space from `address`; false when the transfer
// failed.
using TSfdpReader = std::function<bool(uint32_t address, uint32_t count, std::vector<uint8_t>&)>;
// The geometry the part's SFDP tables describe; nothing when the part has no SFDP (no
// signature). Throws EFlashDescriptionError for tables the programmer cannot use.
std::optional<TSpiGeometry> ReadSfdpGeometry(const TSfdpReader& read);

// ---- Parallel NOR ----

struct TNorRegion {
  uint32_t Sectors = 0;
  uint32_t SectorBytes = 0;
};

struct TNorGeometry {
  std::string Name;
  // The autoselect identification: the low bytes of words 01h, 0Eh and 0Fh.
  uint32_t DeviceId = 0;
  uint16_t CommandSet = 0x0002;  // CFI primary command set
  uint32_t Size = 0;
  uint16_t Interface = 1;  // CFI 28h: 0 x8, 1 x16, 2 x8/x16
  uint32_t WriteBufferBytes = 0;
  // AMD extended table 0Fh (Intel command sets: from the regions' order): 2 bottom, 3
  // top, else uniform.
  uint8_t BootFlag = 0;
  std::vector<TNorRegion> Regions;  // in address order
  double BufferProgramTypical = 240e-6, BufferProgramMax = 8.192e-3;
  double SectorEraseTypical = 0.5, SectorEraseMax = 16.384;
  double WordProgramTypical = 60e-6, WordProgramMax = 3.84e-3;
  // Intel command sets: the extended table names instant individual block locking
  // (60h/01h, 60h/D0h), and the parts that have it lock their blocks at power-up.
  bool BlockLocking = false;

  // The Intel/Sharp extended (0001h) or the Intel standard (0003h) command set.
  bool IntelCommands() const { return CommandSet == 0x0001 || CommandSet == 0x0003; }
  // "AMD/Fujitsu (0002h)", "Intel/Sharp extended (0001h)", "Intel standard (0003h)".
  std::string CommandSetText() const;

  // The sector holding a byte address: its first byte and size; nothing past the end.
  struct TSector {
    uint32_t Start, Bytes, Index;
  };
  std::optional<TSector> SectorAt(uint32_t address) const;
  std::optional<TSector> SectorByIndex(uint32_t index) const;
  uint32_t SectorCount() const;
  // "8 MiB, x8/x16, top boot, 8 x 8 KiB + 127 x 64 KiB, 32-byte write buffer"
  std::string Description() const;
};

// CFI: the low bytes of the query words at `count` query offsets from `offset`.
using TCfiReader = std::function<bool(uint32_t offset, uint32_t count, std::vector<uint8_t>&)>;
// The geometry of the CFI query; nothing when the part does not answer "QRY". Throws
// EFlashDescriptionError for a query the programmer cannot use.
std::optional<TNorGeometry> ReadCfiGeometry(const TCfiReader& read);

// "4 KiB", "64 KiB", "32 MiB", "512 bytes".
std::string SizeText(uint64_t bytes);
