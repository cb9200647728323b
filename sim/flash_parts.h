#pragma once
// The flash parts the simulator's models can be: the fixed catalogue's M25PX and S29GL-N
// types, and parts that describe themselves (SFDP, CFI) with their description bytes as
// the datasheets give them.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TSimSpiErase {
  uint8_t Opcode;   // with the current address length
  uint8_t Opcode4;  // with 4 address bytes always; 0: none
  uint32_t Size;
  double Typical;  // seconds
};

struct TSimSpiPart {
  std::string Name;
  uint32_t Size = 0;
  std::array<uint8_t, 3> Jedec{};  // 9Fh: manufacturer, memory type, capacity
  bool AnswersRdid9E = true;       // 9Eh as 9Fh (the M25PX family)
  std::vector<uint8_t> Sfdp;       // empty: 5Ah is not decoded
  std::vector<TSimSpiErase> Erases;
  double PageProgram = 0.8e-3;
  double ChipErase = 15;
  bool FourByte = false;  // 12h/13h/0Ch, the erase types' Opcode4, B7h/E9h
};

struct TSimNorRegion {
  uint32_t Sectors;
  uint32_t SectorBytes;
};

struct TSimNorPart {
  std::string Name;
  uint32_t Size = 0;
  std::array<uint16_t, 3> DeviceId{};  // autoselect words 01, 0E, 0F
  std::vector<TSimNorRegion> Regions;  // in address order
  std::vector<uint8_t> Cfi;            // query bytes from offset 10h on
};

// A part of the Intel command sets (CFI primary command set 0001h or 0003h), x16 only.
struct TSimIntelNorPart {
  std::string Name;
  uint32_t Size = 0;
  uint16_t Manufacturer = 0;           // read identifier, offset 00h
  uint16_t Device = 0;                 // offset 01h
  std::vector<TSimNorRegion> Regions;  // in address order
  std::vector<uint8_t> Cfi;            // query bytes from offset 10h on
  bool LockedAtPowerUp = false;        // every block locked after power-up and RESET#
  // Typical times (seconds) from the CFI timeouts; no write buffer: BufferWords 0.
  double WordProgram = 0, BufferProgram = 0, BlockErase = 0;
  uint32_t BufferWords = 0;
};

// By name: M25PX16/32/64, W25Q256JV (SFDP); throws EPinloomError for another name.
TSimSpiPart SimSpiPart(const std::string& name);
// By name: S29GL128N/256N/512N, S29GL064N-T (top boot, CFI with two regions); throws
// EPinloomError for another name.
TSimNorPart SimNorPart(const std::string& name);
// By name: 28F640P30B (Intel/Sharp extended command set, write buffer, bottom parameter
// blocks), 28F320C3T (Intel standard command set, no write buffer, top parameter
// blocks); nothing for another name.
std::optional<TSimIntelNorPart> SimIntelNorPart(const std::string& name);
