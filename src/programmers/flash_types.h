#pragma once
// Flash type descriptors of the SPI and NOR programmers, filled from the flash catalogue,
// and the check of an image file both programmers share.

#include <cstdint>
#include <string>
#include <vector>

struct TSPIFlashType {
  bool Valid = false;
  std::string Name;
  int32_t Size = 0;
  int32_t Pages = 0;
  int32_t Sectors = 0;
  int32_t PageSize = 0;
  int32_t SectorSize = 0;
  std::string IDCode;
  bool operator==(const TSPIFlashType&) const = default;
};

struct TNORFlashType {
  bool Valid = false;
  std::string Name;
  int32_t Size = 0;
  int32_t Pages = 0;
  int32_t Sectors = 0;
  int32_t PageSize = 0;
  int32_t SectorSize = 0;
  std::string DeviceID;
  bool WordMode = false;
  int32_t AddressLines = 0;
  int32_t DataWidth = 0;
  std::vector<int32_t> Adr_Index_Array_OUT;
  std::vector<int32_t> Adr_Index_Array_DDR;
  std::vector<int32_t> Data_Index_Array_OUT;
  std::vector<int32_t> Data_Index_Array_IN;
  std::vector<int32_t> Data_Index_Array_DDR;
  int32_t CE_Q_Index_DDR = -1, OE_Q_Index_DDR = -1, WE_Q_Index_DDR = -1, WP_Q_Index_DDR = -1,
          RST_Q_Index_DDR = -1, BYTE_Q_Index_DDR = -1;
  int32_t CE_Q_Index_OUT = -1, OE_Q_Index_OUT = -1, WE_Q_Index_OUT = -1, WP_Q_Index_OUT = -1,
          RST_Q_Index_OUT = -1, BYTE_Q_Index_OUT = -1;
  std::string FileName;
  int32_t StartAddress = 0;
  bool operator==(const TNORFlashType&) const = default;
};

// The type-table fields of a descriptor from the flash catalogue's part of that name
// (compared exactly); false, the descriptor untouched, when the catalogue has none.
bool FillSPIFlashType(const std::string& name, TSPIFlashType& flash);
bool FillNORFlashType(const std::string& name, TNORFlashType& flash);

// The items of a start-sector list: "N. " + the sector's start address as 8 upper-case
// hex digits, for N = 0 ... sectors - 1.
std::vector<std::string> StartSectorItems(int32_t sectors, int32_t sectorSize);

// Whether a file exists at the image path, as the "program" handlers check it. When not,
// logs "Filename does not exists: " + path in red, and a second red line when the path
// names a directory.
bool ImageFileExists(const std::string& path);
