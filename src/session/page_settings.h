#pragma once
// The settings of the programming pages (Binary Counter, SPI Flasher, NOR Flash, Init)
// as values, with the rules the main window's lists follow: a BSDL load refills the 64
// pin lists with the device's ports and preselects their defaults, a flash type sets up
// its start-sector list, a project restores what matches. The GUI keeps these settings
// in its controls and hands them to the session as values; a front end without a
// window (pinloom-cli) keeps them here.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "conntest/connection_setup.h"
#include "programmers/binary_counter.h"
#include "programmers/flash_types.h"
#include "programmers/nor_programmer.h"
#include "project/project_file.h"

// A list with a selection, as a drop-down list keeps it: items (sorted for the pin
// lists) and the selected item, -1 for none.
struct TChoice {
  bool Sorted = false;
  std::vector<std::string> Items;
  int Index = -1;

  int Count() const { return static_cast<int>(Items.size()); }
  // The items replaced (sorted for a sorted list), nothing selected.
  void SetItems(std::vector<std::string> items);
  // An item added (in sorted place for a sorted list); the selection stays on its item.
  void AddItem(const std::string& item);
  void Clear();
  // The first item equal to `item` (exact), -1 when none.
  int IndexOf(const std::string& item) const;
  // An index outside the items selects nothing.
  void Select(int index);
  // The selected item's text, empty when nothing is selected.
  std::string Text() const;
};

// The flash type lists' rule: the type named `flash` (for NOR set up for the bus mode)
// fills `type`; a valid type gives its start-sector list with the first sector chosen,
// any other an empty list.
TChoice SpiStartSectors(const std::string& flash, TSPIFlashType& type);
TChoice NorStartSectors(const std::string& flash, bool wordMode, TNORFlashType& type);

// The Init page's script as the window starts with it.
const std::vector<std::string>& DefaultInitLines();
// The extra item of the NOR lists WP#, RST# and BYTE#: the line is not wired.
inline constexpr const char* kNorNotConnected = "-> NOT CONNECTED";

class TPageSettings {
 public:
  static constexpr size_t kPinLists = 64;
  // The pages as the main window starts: no ports, M25PX-type unchosen, the NOR Flash
  // page on S29GL128N in WORD mode, pause "0", the Init page's example script.
  TPageSettings();

  // All 64 pin lists in the order SPI (sck, mosi, miso, cs), binary counter bits 0-5,
  // NOR address 0-31, NOR data 0-15, NOR ce, oe, we, wp, rst, byte.
  std::array<TChoice, kPinLists> Pins;
  TChoice& SpiPin(size_t k) { return Pins[k]; }
  TChoice& CounterBit(size_t k) { return Pins[4 + k]; }
  TChoice& NorAddress(size_t k) { return Pins[10 + k]; }
  TChoice& NorData(size_t k) { return Pins[42 + k]; }
  TChoice& NorControl(size_t k) { return Pins[58 + k]; }
  const TChoice& SpiPin(size_t k) const { return Pins[k]; }
  const TChoice& CounterBit(size_t k) const { return Pins[4 + k]; }
  const TChoice& NorAddress(size_t k) const { return Pins[10 + k]; }
  const TChoice& NorData(size_t k) const { return Pins[42 + k]; }
  const TChoice& NorControl(size_t k) const { return Pins[58 + k]; }

  std::string CounterPause = "0";
  TChoice SpiFlash;  // M25PX16, M25PX32, M25PX64
  TChoice SpiStart;  // the start sectors of the chosen type
  std::string SpiImage;
  bool FastSpi = false;  // the SPI flash clocked with two scans per bit
  TChoice NorFlash;      // S29GL128N, S29GL256N, S29GL512N
  TChoice NorMode;       // BYTE, WORD
  TChoice NorStart;
  std::string NorImage;
  std::vector<std::string> InitLines;
  // Pinloom's choices beside the type lists (a project keeps them in [PINLOOM]): the
  // part's own description instead of the list's type ("Identify by SFDP", "Identify by
  // CFI"), and the image formats (nothing: by the file's name).
  bool SpiIdentify = false;
  std::optional<TImageFormat> SpiFormat;
  bool NorIdentify = false;
  std::optional<TImageFormat> NorFormat;
  // The Connection test page: netlist, constraints, references (the BSDL files and
  // directories are the command line's).
  TConnTestSettings ConnTest;
  // The flash type descriptors the two lists set up.
  TSPIFlashType SPIFlash;
  TNORFlashType NORFlash;

  // A BSDL load: every pin list holds the ports (the WP#, RST# and BYTE# lists also
  // "-> NOT CONNECTED") with its default preselected.
  void FillPinLists(const std::vector<std::string>& ports);
  // What the two flash lists' change handlers set up.
  void SpiFlashChanged();
  void NorFlashChanged();
  // A project's settings on the lists (after its BSDL file has been loaded): exact
  // matches for the counter and SPI lists (no match keeps the selection), matches
  // without regard to case for the NOR lists (no match selects nothing).
  void Restore(const TProjectSettings& settings);
  // The settings as a project file keeps them.
  TProjectSettings Project(const std::string& version, const std::string& bsdlFile) const;

  TCounterSettings Counter() const;
  TNorPorts NorPorts() const;
};
