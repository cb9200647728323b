/*
 * Holds the programming pages' list state as plain values and applies the main window's list rules
 * to it. TChoice stands for one drop-down list: its items, an optional sort, and the selected
 * index. TPageSettings keeps 64 pin lists in one array, reached through offset accessors, plus the
 * flash type, mode and start-sector lists. FillPinLists must run first, since it fills every pin
 * list from a BSDL file's ports. Restore then matches a project's saved names against those items,
 * and Project, Counter and NorPorts read the selections back out as text.
 */
#include "session/page_settings.h"

#include <algorithm>

#include "platform/flash_catalogue.h"
#include "platform/text_utils.h"

namespace {

// The order used to sort the pin lists, and the one that upper_bound in AddItem must share so that
// an insert keeps a sorted list in order.
bool LessItem(const std::string& a, const std::string& b) {
  return text::LessText(a, b);
}

// The default entry of pin list n, by position in its list: SPI 0-3, counter bits 0-5,
// address bits 0-31, data bits 32-47, NOR controls 48-53.
int DefaultPosition(size_t n) {
  // Positions are counted inside each group: n 4-9 gives 0-5, and n from 10 counts on through the
  // address, data and control groups. For example, NOR data bit 0 (n = 42) selects item 32.
  if (n < 4) return static_cast<int>(n);
  if (n < 10) return static_cast<int>(n - 4);
  return static_cast<int>(n - 10);
}

// Selects only on an exact match. When there is no match the list keeps its current selection, and
// the caller learns of the miss from the false result.
bool SelectExactMatch(TChoice& list, const std::string& value) {
  const int item = list.IndexOf(value);
  if (item >= 0) list.Select(item);
  return item >= 0;
}

// Finds the first item that text::SameText accepts. With no match, found stays -1 and Select(-1)
// clears the selection, unlike SelectExactMatch.
void SelectItemLookup(TChoice& list, const std::string& value) {
  int found = -1;
  for (int i = 0; i < list.Count() && found < 0; ++i) {
    if (text::SameText(list.Items[static_cast<size_t>(i)], value)) found = i;
  }
  list.Select(found);
}

}  // namespace

void TChoice::SetItems(std::vector<std::string> items) {
  // A stable sort keeps equal items in the order given. The selection is always dropped, because
  // old indexes no longer mean the same items.
  if (Sorted) std::stable_sort(items.begin(), items.end(), LessItem);
  Items = std::move(items);
  Index = -1;
}

void TChoice::AddItem(const std::string& item) {
  size_t at = Items.size();
  if (Sorted) {
    // upper_bound places the new item after any equal ones. An unsorted list appends it at the
    // end.
    at = static_cast<size_t>(std::upper_bound(Items.begin(), Items.end(), item, LessItem) -
                             Items.begin());
  }
  Items.insert(Items.begin() + static_cast<std::ptrdiff_t>(at), item);
  // Moves the index up when the insert lands at or before the selected item, so the same text
  // stays selected. For example, with Index 2, an insert at 1 makes it 3.
  if (Index >= static_cast<int>(at)) ++Index;
}

void TChoice::Clear() {
  Items.clear();
  Index = -1;
}

int TChoice::IndexOf(const std::string& item) const {
  const auto it = std::find(Items.begin(), Items.end(), item);
  return it == Items.end() ? -1 : static_cast<int>(it - Items.begin());
}

void TChoice::Select(int index) {
  // A negative index, or one at or past Count, becomes -1. This is how Restore's saved start index
  // selects nothing when the new list is shorter.
  Index = index < 0 || index >= Count() ? -1 : index;
}

std::string TChoice::Text() const {
  return Index >= 0 ? Items[static_cast<size_t>(Index)] : std::string();
}

TChoice SpiStartSectors(const std::string& flash, TSPIFlashType& type) {
  TChoice start;
  // An unknown name leaves Valid false and returns an empty list with nothing selected.
  type.Valid = FillSPIFlashType(flash, type);
  if (!type.Valid) return start;
  start.SetItems(StartSectorItems(type.Sectors, type.SectorSize));
  start.Select(0);
  return start;
}

TChoice NorStartSectors(const std::string& flash, bool wordMode, TNORFlashType& type) {
  TChoice start;
  type.Valid = false;
  // Valid is set false first, so a name not in kNorFlashParts gives an invalid type even when
  // `type` was valid before.
  if (const TNorFlashPart* part = FindFlashPart(kNorFlashParts, flash)) {
    type.Valid = FillNORFlashType(part->Name, type);
    // The part's address line count depends on the bus mode. WORD mode also fixes a 16-bit data
    // width, and BYTE mode an 8-bit one.
    type.AddressLines = wordMode ? part->WordModeAddressLines : part->ByteModeAddressLines;
    type.DataWidth = wordMode ? 16 : 8;
    type.WordMode = wordMode;
  }
  if (!type.Valid) return start;
  start.SetItems(StartSectorItems(type.Sectors, type.SectorSize));
  start.Select(0);
  return start;
}

const std::vector<std::string>& DefaultInitLines() {
  static const std::vector<std::string> lines = {"// Enter Init-Values",
                                                 "// for example switch on voltages...",
                                                 "",
                                                 "//Example: set PIN_XYZ to Output 1",
                                                 "//OUT,PIN_XYZ",
                                                 "//1,PIN_XYZ"};
  return lines;
}

TPageSettings::TPageSettings() {
  // Only the pin lists are sorted. The type, mode and start lists keep their given order, so index
  // 0 is the first name written here.
  for (TChoice& list : Pins) list.Sorted = true;
  SpiFlash.SetItems({"M25PX16", "M25PX32", "M25PX64"});
  NorFlash.SetItems({"S29GL128N", "S29GL256N", "S29GL512N"});
  NorFlash.Select(0);
  NorMode.SetItems({"BYTE", "WORD"});
  NorMode.Select(1);
  InitLines = DefaultInitLines();
  // Builds NorStart for S29GL128N in WORD mode, but the descriptor it validates is then marked
  // invalid again below.
  NorFlashChanged();
  // As the main window's creation leaves them: neither type valid until chosen.
  SPIFlash.Valid = false;
  NORFlash.Valid = false;
}

void TPageSettings::FillPinLists(const std::vector<std::string>& ports) {
  for (size_t n = 0; n < Pins.size(); ++n) {
    TChoice& list = Pins[n];
    list.SetItems(ports);
    // WP#, RST# and BYTE#.
    if (n == 61 || n == 62 || n == 63) list.AddItem(kNorNotConnected);
    // With fewer items than the default position, Select leaves the list with nothing selected.
    list.Select(DefaultPosition(n));
  }
}

void TPageSettings::SpiFlashChanged() {
  SpiStart = SpiStartSectors(SpiFlash.Text(), SPIFlash);
}

void TPageSettings::NorFlashChanged() {
  NorStart = NorStartSectors(NorFlash.Text(), NorMode.Text() == "WORD", NORFlash);
}

void TPageSettings::Restore(const TProjectSettings& s) {
  // Runs after FillPinLists, so the saved port names are looked up among the new BSDL file's
  // ports.
  for (size_t k = 0; k < s.CounterBits.size(); ++k)
    SelectExactMatch(CounterBit(k), s.CounterBits[k]);
  CounterPause = s.CounterPause;

  // The start list is rebuilt only for a known type. Otherwise SpiStart keeps its old items, and
  // the saved index below is applied to them.
  if (SelectExactMatch(SpiFlash, s.SPIFlash)) SpiFlashChanged();
  for (size_t k = 0; k < s.SPIPins.size(); ++k) SelectExactMatch(SpiPin(k), s.SPIPins[k]);
  // A saved index of -1, or one past the rebuilt list, selects nothing.
  SpiStart.Select(s.SPIStartAddressIndex);
  SpiImage = s.SPIFileName;
  FastSpi = s.FastSpi;
  NorImage = s.NORFileName;

  SelectItemLookup(NorFlash, s.NORFlash);
  SelectItemLookup(NorMode, s.NORFlashMode);
  // Must follow both the type and the mode lookups, because the start-sector list and the address
  // line count depend on both. The saved NOR start is then looked up in this fresh list.
  NorFlashChanged();
  SelectItemLookup(NorStart, s.NORAddress);
  for (size_t k = 0; k < s.NORAddressPins.size(); ++k) {
    SelectItemLookup(NorAddress(k), s.NORAddressPins[k]);
  }
  for (size_t k = 0; k < s.NORDataPins.size(); ++k) SelectItemLookup(NorData(k), s.NORDataPins[k]);
  for (size_t k = 0; k < s.NORControlPins.size(); ++k) {
    SelectItemLookup(NorControl(k), s.NORControlPins[k]);
  }
  InitLines = s.InitLines;
  SpiIdentify = s.SPIIdentify;
  SpiFormat = ParseFormatName(s.SPIImageFormat);
  NorIdentify = s.NORIdentify;
  NorFormat = ParseFormatName(s.NORImageFormat);
  ConnTest.Netlist = s.ConnNetlist;
  ConnTest.ConstraintsFile = s.ConnConstraintsFile;
  ConnTest.Constraints = s.ConnConstraints;
}

TProjectSettings TPageSettings::Project(const std::string& version,
                                        const std::string& bsdlFile) const {
  TProjectSettings s;
  s.Version = version;
  s.BSDLFile = bsdlFile;
  // Each array's size in TProjectSettings sets how many lists are read. An unselected list is
  // written as an empty name.
  for (size_t k = 0; k < s.CounterBits.size(); ++k) s.CounterBits[k] = CounterBit(k).Text();
  s.CounterPause = CounterPause;
  s.SPIFlash = SpiFlash.Text();
  for (size_t k = 0; k < s.SPIPins.size(); ++k) s.SPIPins[k] = SpiPin(k).Text();
  s.SPIStartAddressIndex = SpiStart.Index;
  s.SPIFileName = SpiImage;
  s.FastSpi = FastSpi;
  s.NORFlash = NorFlash.Text();
  s.NORFlashMode = NorMode.Text();
  s.NORFileName = NorImage;
  s.NORAddress = NorStart.Text();
  for (size_t k = 0; k < s.NORAddressPins.size(); ++k) s.NORAddressPins[k] = NorAddress(k).Text();
  for (size_t k = 0; k < s.NORDataPins.size(); ++k) s.NORDataPins[k] = NorData(k).Text();
  for (size_t k = 0; k < s.NORControlPins.size(); ++k) s.NORControlPins[k] = NorControl(k).Text();
  s.InitLines = InitLines;
  s.SPIIdentify = SpiIdentify;
  // No chosen format is saved as an empty name, which Restore reads back through ParseFormatName.
  s.SPIImageFormat = SpiFormat ? FormatName(*SpiFormat) : "";
  s.NORIdentify = NorIdentify;
  s.NORImageFormat = NorFormat ? FormatName(*NorFormat) : "";
  s.ConnNetlist = ConnTest.Netlist;
  s.ConnConstraintsFile = ConnTest.ConstraintsFile;
  s.ConnConstraints = ConnTest.Constraints;
  return s;
}

TCounterSettings TPageSettings::Counter() const {
  TCounterSettings settings;
  for (size_t k = 0; k < settings.Ports.size(); ++k) settings.Ports[k] = CounterBit(k).Text();
  settings.PauseText = CounterPause;
  return settings;
}

TNorPorts TPageSettings::NorPorts() const {
  TNorPorts ports;
  for (size_t k = 0; k < ports.Address.size(); ++k) ports.Address[k] = NorAddress(k).Text();
  for (size_t k = 0; k < ports.Data.size(); ++k) ports.Data[k] = NorData(k).Text();
  // Control lists 0-5 map in the order ce, oe, we, wp, rst, byte, the same order the Pins array
  // uses from 58 on.
  ports.CE = NorControl(0).Text();
  ports.OE = NorControl(1).Text();
  ports.WE = NorControl(2).Text();
  ports.WP = NorControl(3).Text();
  ports.RST = NorControl(4).Text();
  ports.BYTE = NorControl(5).Text();
  return ports;
}
