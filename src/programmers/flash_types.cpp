/*
 * Copies a catalogue part's sizes and identification into the SPI and NOR programmers' type
 * descriptors, builds the items of a start-sector list, and checks an image path, logging why it
 * is not usable.
 */
#include "programmers/flash_types.h"

#include <algorithm>
#include <filesystem>

#include "log/uProtocolWindow.h"
#include "platform/flash_catalogue.h"
#include "platform/paths.h"
#include "platform/text_utils.h"

// Only the catalogue-derived fields are overwritten; Valid and every other field keep their
// values.
bool FillSPIFlashType(const std::string& name, TSPIFlashType& flash) {
  const TSpiFlashPart* part = FindFlashPart(kSpiFlashParts, name);
  if (part == nullptr) return false;
  flash.Name = part->Name;
  flash.Size = static_cast<int32_t>(part->Size);
  flash.Pages = static_cast<int32_t>(part->Pages());
  flash.Sectors = static_cast<int32_t>(part->Sectors());
  flash.PageSize = static_cast<int32_t>(part->PageSize);
  flash.SectorSize = static_cast<int32_t>(part->SectorSize);
  flash.IDCode.clear();
  // Each JEDEC byte adds two hex digits, so bytes EFh, 40h and 19h give "EF4019".
  for (uint8_t byte : part->Jedec) flash.IDCode += text::IntToHex(byte, 2);
  return true;
}

bool FillNORFlashType(const std::string& name, TNORFlashType& flash) {
  const TNorFlashPart* part = FindFlashPart(kNorFlashParts, name);
  if (part == nullptr) return false;
  flash.Name = part->Name;
  flash.Size = static_cast<int32_t>(part->Size);
  // Page and sector sizes are the catalogue's fixed NOR constants rather than per-part values;
  // Pages is Size divided by that page size, rounded down.
  flash.PageSize = static_cast<int32_t>(TNorFlashPart::kNorBufferSize);
  flash.Pages = flash.Size / flash.PageSize;
  flash.Sectors = static_cast<int32_t>(part->Sectors());
  flash.SectorSize = static_cast<int32_t>(TNorFlashPart::kNorSectorSize);
  // The identification as NORReadDeviceID reads it: the low bytes of the autoselect
  // words 01 (227E), 0E and 0F (2201), behind the manufacturer's 00.
  flash.DeviceID = "007E" + text::IntToHex(part->DeviceId2 & 0xFFu, 2) + "01";
  return true;
}

std::vector<std::string> StartSectorItems(int32_t sectors, int32_t sectorSize) {
  std::vector<std::string> items;
  // A negative count reserves nothing and the loop does not run, giving an empty list.
  items.reserve(static_cast<size_t>(std::max(sectors, 0)));
  for (int32_t n = 0; n < sectors; ++n) {
    items.push_back(
        std::to_string(n) + ". " +
        text::IntToHex(static_cast<uint32_t>(n) * static_cast<uint32_t>(sectorSize), 8));
  }
  return items;
}

bool ImageFileExists(const std::string& path) {
  if (FileExists(path)) return true;
  AddToProtocol("Filename does not exists: " + path, clRed);
  std::error_code error;
  // The error_code form does not throw; if the check itself fails it returns false and only the
  // first line is logged.
  if (std::filesystem::is_directory(path, error)) AddToProtocol(path + " is a directory", clRed);
  return false;
}
