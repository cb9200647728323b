#pragma once
// The flash parts Pinloom programs, as their datasheets give them: the one catalogue the
// programmers (type lists, identification, time limits) and the simulator's flash
// models (sizes, identification, busy times) share. Times are in seconds.

#include <cstdint>
#include <string_view>

// M25PX16 / M25PX32 / M25PX64 serial flash.
struct TSpiFlashPart {
  const char* Name;
  uint32_t Size;        // bytes
  uint32_t PageSize;    // bytes of one page program
  uint32_t SectorSize;  // bytes of one sector erase (D8h)
  uint8_t Jedec[3];     // manufacturer, memory type, capacity (9Eh/9Fh)
  double BulkEraseTypical;

  uint32_t Pages() const { return Size / PageSize; }
  uint32_t Sectors() const { return Size / SectorSize; }
};

struct TSpiFlashTimes {
  static constexpr double PageProgramTypical = 0.8e-3;
  static constexpr double PageProgramMax = 5e-3;
  static constexpr double SectorEraseTypical = 0.6;
  static constexpr double SectorEraseMax = 3.0;
  static constexpr double SubsectorEraseTypical = 70e-3;  // from a sibling part
  static constexpr double WriteStatusTypical = 1.3e-3;    // from a sibling part
};

inline constexpr TSpiFlashPart kSpiFlashParts[] = {
    {"M25PX16", 2u << 20, 256, 64u << 10, {0x20, 0x71, 0x15}, 15.0},
    {"M25PX32", 4u << 20, 256, 64u << 10, {0x20, 0x71, 0x16}, 34.0},
    {"M25PX64", 8u << 20, 256, 64u << 10, {0x20, 0x71, 0x17}, 68.0},
};

// S29GL128N / S29GL256N / S29GL512N parallel NOR flash: uniform sectors of 64 Ki words,
// a 32-byte write buffer.
struct TNorFlashPart {
  const char* Name;
  uint32_t Size;         // bytes
  uint16_t DeviceId2;    // autoselect word 0E (the third identification word)
  uint16_t CfiSizeLog2;  // CFI 27h: the size as a power of two
  // Address lines in use, by bus mode: WORD carries word addresses (A0 ... A22 for the
  // 8 Mi words of an S29GL128N), BYTE one line more (A-1, the lowest byte-address bit).
  int32_t WordModeAddressLines;
  int32_t ByteModeAddressLines;

  uint32_t Sectors() const { return Size / kNorSectorSize; }
  static constexpr uint32_t kNorSectorSize = 128u << 10;  // bytes
  static constexpr uint32_t kNorBufferSize = 32;          // bytes
};

struct TNorFlashTimes {
  static constexpr double WordProgramTypical = 60e-6;
  static constexpr double BufferProgramTypicalPer32Bytes = 240e-6;
  static constexpr double SectorEraseTypical = 0.5;
  static constexpr double SectorEraseWindow = 50e-6;  // further sectors may be added
  // Maximum times, from the CFI timeouts (typical 2^N us/ms times 2^M).
  static constexpr double BufferProgramMax = 8.192e-3;  // 256 us x 32
  static constexpr double SectorEraseMax = 16.384;      // 512 ms x 32
};

inline constexpr TNorFlashPart kNorFlashParts[] = {
    {"S29GL128N", 16u << 20, 0x2221, 0x18, 23, 24},
    {"S29GL256N", 32u << 20, 0x2222, 0x19, 24, 25},
    {"S29GL512N", 64u << 20, 0x2223, 0x1A, 25, 26},
};

// The part of that name, nullptr when the catalogue has none.
template <typename TPart, size_t N>
constexpr const TPart* FindFlashPart(const TPart (&parts)[N], std::string_view name) {
  for (const TPart& part : parts) {
    if (name == part.Name) return &part;
  }
  return nullptr;
}
