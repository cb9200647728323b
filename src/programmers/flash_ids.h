#pragma once
// Names of well-known flash parts by their identification, for the log and the pages:
// the JEDEC manufacturer and, where the part is common, its name.

#include <cstdint>
#include <string>

// A serial NOR part by its 9Fh bytes (manufacturer, memory type, capacity):
// "Winbond W25Q256JV", "Winbond part 4020h", "manufacturer A1h".
std::string SpiPartName(uint8_t manufacturer, uint8_t type, uint8_t capacity);
// A parallel NOR part by the identification the programmer reads: the low bytes of the
// autoselect words 01h, 0Eh and 0Fh ("Spansion S29GL064N (top boot)", "NOR flash
// 0x007E1001").
std::string NorPartName(uint32_t deviceId);
// A part of the Intel command sets by its read identifier codes, manufacturer << 16 |
// device ("Intel 28F640P30B", "NOR flash 0x0089881A").
std::string IntelNorPartName(uint32_t id);
