#pragma once
// Names of well-known flash parts by their identification, for the log and the pages:
// the JEDEC manufacturer and, where the part is common, its name.

#include <cstdint>
#include <string>

// A serial NOR part by its 9Fh bytes (manufacturer, memory type, capacity):
// "Winbond W25Q256JV", "Winbond part 4020h", "manufacturer A1h".
std::string SpiPartName(uint8_t manufacturer, uint8_t type, uint8_t capacity);
// A parallel NOR part by its autoselect words (manufacturer, device 01h, 0Eh, 0Fh).
std::string NorPartName(uint16_t manufacturer, uint16_t id1, uint16_t id2, uint16_t id3);
