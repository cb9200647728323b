#pragma once
// Project files (".bsc_prj"): every setting a programming job needs, as INI text in
// five sections. This is the plain data and its reading and writing; which control
// each value comes from and goes to is the main window's business.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The settings of one project, as the controls hold them: list texts (empty when no
// item is selected), edit texts, the Init script's lines. Paths are full paths, or
// names as the user typed them.
struct TProjectSettings {
  static constexpr size_t kCounterBits = 6;
  static constexpr size_t kAddressPins = 32;
  static constexpr size_t kDataPins = 16;

  std::string Version;  // the program version that wrote the file
  std::string BSDLFile;

  std::array<std::string, kCounterBits> CounterBits;
  std::string CounterPause = "0";

  std::string SPIFlash;
  std::array<std::string, 4> SPIPins;  // SCK, MOSI, MISO, CS
  int32_t SPIStartAddressIndex = 0;    // -1: no start sector selected
  std::string SPIFileName;

  std::string NORFlash;
  std::string NORFlashMode;
  std::string NORFileName;
  std::string NORAddress;  // the start-sector entry
  std::array<std::string, kAddressPins> NORAddressPins;
  std::array<std::string, kDataPins> NORDataPins;
  std::array<std::string, 6> NORControlPins;  // CE_Q, OE_Q, WE_Q, WP_Q, RST_Q, BYTE

  std::vector<std::string> InitLines;

  // Pinloom's marker: the file maps the top NOR address line (the line that reaches the
  // top half of the flash) on purpose. A file without it comes from before that line:
  // its key for the line names whatever the hidden list held, and is read as empty.
  bool NORTopAddressLine = true;
  // Pinloom's own: the BSDL file (a path) and the reference designator the user chose
  // for chain positions, in [PINLOOM] CHAIN_DEVICES and CHAIN_BSDL_FILE<n>, CHAIN_REF<n>
  // (written only when some position has one). An empty file is the choice of none (the
  // device stays in BYPASS, whatever the library holds), CHAIN_NO_BSDL_FILE<n>=1.
  std::map<int32_t, std::string> ChainBsdlFiles;
  std::map<int32_t, std::string> ChainRefs;
  // FAST_SPI: the SPI flash clocked with two scans per bit.
  bool FastSpi = false;

  // Pinloom's own keys, in its [PINLOOM] section (written before the five): the part's
  // own description instead of the type table, and the image formats ("" by the name).
  bool SPIIdentify = false;
  std::string SPIImageFormat;
  bool NORIdentify = false;
  std::string NORImageFormat;
  // The connection test, in a section of its own: the netlist, a constraints file and
  // single constraints ("net=hold0|hold1|nodrive|ignore"). Its chain positions take
  // their reference designators from ChainRefs; the REFERENCE_COUNT and REFERENCE<n>
  // keys that older files keep there are read into ChainRefs and no longer written.
  std::string ConnNetlist;
  std::string ConnConstraintsFile;
  std::vector<std::string> ConnConstraints;
  bool HasConnectionTest() const {
    return !ConnNetlist.empty() || !ConnConstraintsFile.empty() || !ConnConstraints.empty();
  }

  bool operator==(const TProjectSettings&) const = default;
};

// The marker in [MAIN] TYPE, compared with case counting.
inline constexpr const char* kProjectType = "BSC_PROJECT";
// The VERSION read from a file that has none.
inline constexpr const char* kUnknownProjectVersion = "unkown";
// A file that claims more Init lines than this is damaged: reading it stops before
// anything is allocated for them.
inline constexpr int32_t kMaxProjectInitLines = 65536;

// One key of a project file with its value, in file order.
struct TProjectEntry {
  const char* Section;
  std::string Key;
  std::string Value;
};

// Every key in the order it is written, with the settings' values as they stand (no
// path is changed): Pinloom's own [PINLOOM] NOR_TOP_ADDRESS_LINE and FAST_SPI, the chain
// keys when there is a chain, SPI_IDENTIFY, SPI_IMAGE_FORMAT, NOR_IDENTIFY,
// NOR_IMAGE_FORMAT when any is in use, the connection test's [CONNECTION_TEST] (only
// when it holds anything: NETLIST, CONSTRAINTS_FILE, CONSTRAINT_COUNT, CONSTRAINT0 ...),
// then the five sections: [MAIN] TYPE, VERSION, BSDL_FILE;
// [BINARY_COUNTER]; [SPI_FLASHER]; [NOR_FLASHER] with all 54 pin lists; [INIT]
// LINECOUNT, LINE0 ... Empty values are kept.
std::vector<TProjectEntry> ProjectEntries(const TProjectSettings& settings);

// The names of the five sections, in file order.
inline constexpr std::array<const char*, 5> kProjectSections = {
    "MAIN", "BINARY_COUNTER", "SPI_FLASHER", "NOR_FLASHER", "INIT"};
// Pinloom's own section, kept where it stands in front of the five.
inline constexpr const char* kPinloomSection = "PINLOOM";
// The connection test's section, rewritten by every save just in front of the five.
inline constexpr const char* kConnTestSection = "CONNECTION_TEST";

// What reading a file found.
struct TProjectRead {
  bool IsProject = false;  // [MAIN] TYPE is the marker; nothing else is read otherwise
  TProjectSettings Settings;
  // BSDL_FILE is longer than an INI value may be: Settings.BSDLFile holds it cut.
  bool BSDLFileCut = false;
};

// Reads the project file at `path` (a full path). Missing keys give their defaults
// (VERSION "unkown", PAUSE "0", START_ADDRESS_INDEX 0, everything else empty); stored
// paths come back resolved against the file's directory; LINECOUNT lines are read,
// an empty one for a missing LINE key. Throws EPinloomError when the file cannot be
// read or its LINECOUNT is above kMaxProjectInitLines.
TProjectRead ReadProjectFile(const std::string& path);

// Writes `settings` as the project file at `path` (a full path), paths in their
// relative form: the five sections (and [CONNECTION_TEST]) are replaced and move to the
// end of the file, in order; other sections stay where they are ([PINLOOM] is added in front of the
// five when the file has none). The new content is written at once through a temporary file and a
// rename (through to the target of a symbolic link), so any failure (thrown as EPinloomError)
// leaves the old file as it was.
void WriteProjectFile(const std::string& path, const TProjectSettings& settings);
