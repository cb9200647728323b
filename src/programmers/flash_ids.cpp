/*
 * Turns the identification bytes read from a flash into readable names for the log. Three fixed
 * part tables and one manufacturer table are searched linearly, and the first match wins.
 * SpiPartName matches all three 9Fh bytes. NorPartName packs each table entry's three autoselect
 * words into the same 24-bit key that the bus read builds. IntelNorPartName splits a manufacturer
 * << 16 | device value into its two halves. Each falls back to a hex form when no entry matches,
 * and no state is shared between the calls.
 */
#include "programmers/flash_ids.h"

#include <iterator>

#include "platform/text_utils.h"

namespace {

// A JEDEC manufacturer byte and its printed name, as ManufacturerName looks them up.
struct TManufacturer {
  uint8_t Id;
  const char* Name;
};

constexpr TManufacturer kManufacturers[] = {
    {0xEF, "Winbond"},
    {0xC2, "Macronix"},
    {0xC8, "GigaDevice"},
    {0x9D, "ISSI"},
    {0x20, "Micron"},
    {0x01, "Cypress/Spansion"},
    {0xBF, "Microchip (SST)"},
    {0x89, "Intel"},
    {0x1F, "Adesto"},
    {0x68, "Boya"},
    {0x0B, "XTX"},
};

// The key is the whole 9Fh answer: a part is named only when manufacturer, memory type and
// capacity all match.
struct TSpiPart {
  uint8_t Manufacturer, Type, Capacity;
  const char* Name;
};

// Parts whose 9Fh bytes name them unambiguously enough for the log.
constexpr TSpiPart kSpiParts[] = {
    {0xEF, 0x40, 0x17, "W25Q64JV"},    {0xEF, 0x40, 0x18, "W25Q128JV"},
    {0xEF, 0x40, 0x19, "W25Q256JV"},   {0xEF, 0x40, 0x20, "W25Q512JV"},
    {0xEF, 0x70, 0x18, "W25Q128JV-M"}, {0xC2, 0x20, 0x18, "MX25L12835F"},
    {0xC2, 0x20, 0x19, "MX25L25645G"}, {0xC2, 0x20, 0x1A, "MX66L51235F"},
    {0xC8, 0x40, 0x18, "GD25Q128"},    {0xC8, 0x40, 0x19, "GD25Q256"},
    {0x9D, 0x60, 0x18, "IS25LP128"},   {0x9D, 0x60, 0x19, "IS25LP256"},
    {0x20, 0xBA, 0x18, "MT25QL128"},   {0x20, 0xBA, 0x19, "MT25QL256"},
    {0x20, 0xBA, 0x20, "MT25QL512"},   {0x20, 0x71, 0x15, "M25PX16"},
    {0x20, 0x71, 0x16, "M25PX32"},     {0x20, 0x71, 0x17, "M25PX64"},
    {0x01, 0x02, 0x19, "S25FL256S"},   {0xBF, 0x26, 0x43, "SST26VF064B"},
};

// The three autoselect words are stored in full, but NorPartName compares only their low bytes.
struct TNorPart {
  uint8_t Manufacturer;
  uint16_t Id1, Id2, Id3;
  const char* Name;
};

// Entries may share words 01h and 0Eh and differ only in word 0Fh, so all three low bytes take
// part in the key.
constexpr TNorPart kNorParts[] = {
    {0x01, 0x227E, 0x2221, 0x2201, "S29GL128N"},
    {0x01, 0x227E, 0x2222, 0x2201, "S29GL256N"},
    {0x01, 0x227E, 0x2223, 0x2201, "S29GL512N"},
    {0x01, 0x227E, 0x2210, 0x2200, "S29GL064N (bottom boot)"},
    {0x01, 0x227E, 0x2210, 0x2201, "S29GL064N (top boot)"},
    {0x01, 0x227E, 0x220C, 0x2201, "S29GL064N"},
    {0x01, 0x227E, 0x2228, 0x2201, "S29GL01GP"},
};

// Both halves are compared in full, 16 bits each.
struct TIntelNorPart {
  uint16_t Manufacturer, Device;
  const char* Name;
};

constexpr TIntelNorPart kIntelNorParts[] = {
    {0x89, 0x8817, "28F640P30T"}, {0x89, 0x881A, "28F640P30B"}, {0x89, 0x8818, "28F128P30T"},
    {0x89, 0x881B, "28F128P30B"}, {0x89, 0x88C4, "28F320C3T"},  {0x89, 0x88C5, "28F320C3B"},
    {0x89, 0x0016, "28F320J3"},   {0x89, 0x0017, "28F640J3"},   {0x89, 0x0018, "28F128J3"},
};

// Returns nullptr for an id that is not in the table; IntelNorPartName replaces that with generic
// text.
const char* ManufacturerName(uint8_t id) {
  for (const TManufacturer& m : kManufacturers) {
    if (m.Id == id) return m.Name;
  }
  return nullptr;
}

}  // namespace

// The first entry whose three bytes all equal the arguments gives the maker's name, a space and
// the part name.
std::string SpiPartName(uint8_t manufacturer, uint8_t type, uint8_t capacity) {
  const char* maker = ManufacturerName(manufacturer);
  for (const TSpiPart& p : kSpiParts) {
    if (p.Manufacturer == manufacturer && p.Type == type && p.Capacity == capacity) {
      return std::string(maker) + " " + p.Name;
    }
  }
  // Each byte becomes two hex digits: type 40h and capacity 20h give "4020h".
  const std::string device = text::IntToHex(type, 2) + text::IntToHex(capacity, 2) + "h";
  // With an unknown maker, the manufacturer byte is printed as well: "manufacturer A1h, part
  // 4020h".
  return maker != nullptr ? std::string(maker) + " part " + device
                          : "manufacturer " + text::IntToHex(manufacturer, 2) + "h, part " + device;
}

std::string NorPartName(uint32_t deviceId) {
  for (const TNorPart& p : kNorParts) {
    // Low bytes of the three words, highest first: words 227Eh, 2222h and 2201h give 0x007E2201,
    // the value NORReadDeviceID returns for such a part.
    const uint32_t id = (p.Id1 & 0xFFu) << 16 | (p.Id2 & 0xFFu) << 8 | (p.Id3 & 0xFFu);
    if (id == deviceId) return std::string(ManufacturerName(p.Manufacturer)) + " " + p.Name;
  }
  // Unmatched ids print as eight hex digits, so 0x007E1001 gives "NOR flash 0x007E1001".
  return "NOR flash 0x" + text::IntToHex(deviceId, 8);
}

std::string IntelNorPartName(uint32_t id) {
  // The upper 16 bits are the manufacturer and the lower 16 the device: 0x0089881A splits into
  // 0089h and 881Ah.
  const auto manufacturer = static_cast<uint16_t>(id >> 16), device = static_cast<uint16_t>(id);
  for (const TIntelNorPart& p : kIntelNorParts) {
    if (p.Manufacturer != manufacturer || p.Device != device) continue;
    // The manufacturer table is keyed by bytes, so the lookup uses the low 8 bits, and an unknown
    // maker reads "NOR flash".
    const char* maker = ManufacturerName(static_cast<uint8_t>(manufacturer));
    return std::string(maker != nullptr ? maker : "NOR flash") + " " + p.Name;
  }
  return "NOR flash 0x" + text::IntToHex(id, 8);
}
