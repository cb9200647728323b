// Board files: INI in the system's dialect.
//
//   [BOARD]       DESCRIPTION, DEVICES (count), BUSY_TIME_SCALE (real, default 1),
//                 TCK_HZ (clock until the host sets one, default 1000000),
//                 FLOAT = 1|0|LAST (how a net without driver or pull reads, default 1)
//   [DEVICE<k>]   NAME, BSDL (file), IDCODE (hex, "0x" optional); k = 0 nearest TDI
//   [PULLS]       COUNT, PULL<k> = <net>,UP|DOWN|NONE
//   [WIRES]       COUNT, WIRE<k> = <net>,<net>
//   [SPI_FLASH]   TYPE (M25PX16/32/64, W25Q256JV), IMAGE (optional), CS, SCK, MOSI, MISO
//   [NOR_FLASH]   TYPE (S29GL128N/256N/512N, S29GL064N-T; the Intel command sets' 28F640P30B,
//                 28F320C3T), IMAGE (optional), A0 ... A25, DQ0 ... DQ15,
//                 CE, OE, WE, RESET, BYTE, WP (nets), WP_PROTECTS = HIGHEST|LOWEST
//   [STIMULI]     COUNT, STIMULUS<k> = <net>,SQUARE,<period in TCK cycles> (low for the
//                 first half period), or <net>,STEPS,<cycle>:<0|1|Z>,... (ascending)
//   [FAULTS]      COUNT, FAULT<k> = OPEN=<net> | SHORT=<net>,<net>[,AND|OR|A|B] |
//                 STUCK=<net>,0|1 (applied after the wiring, in order)
//
// Nets are written DEVICE.PORT (or a bare port name: the first device that has it);
// file names are relative to the board file's directory.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>

#include "intel_nor_model.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/pinloom_error.h"
#include "platform/text_utils.h"
#include "sim_board.h"
#include "sim_files.h"

namespace {

// "a, b ,c" -> a, b, c.
std::vector<std::string> SplitSimList(const std::string& text) {
  // Splits at every comma and trims each piece, so an empty text gives one empty piece and "a,,b"
  // gives a, "", b.
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    // When no comma is left, comma - start is huge and substr takes the rest of the text, which
    // makes the last piece.
    parts.push_back(text::Trim(text.substr(start, comma - start)));
    if (comma == std::string::npos) return parts;
    start = comma + 1;
  }
}

// A whole decimal count, nothing else.
std::optional<uint64_t> ParseSimCount(const std::string& text) {
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Rejects empty text, a sign, spaces, trailing characters ("12x") and values above the uint64_t
  // range, which from_chars reports as result_out_of_range.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Reads one board file into a new TSimBoard; every error goes through Fail, so the file name
// prefixes each message.
class TBoardReader {
 public:
  explicit TBoardReader(const std::string& path)
      : path_(path), ini_(path), dir_(std::filesystem::path(path).parent_path()) {}

  std::unique_ptr<TSimBoard> Read();

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw EPinloomError("Board file " + path_ + ": " + what);
  }
  // A missing key and an empty value both read as "", so every check below treats them alike.
  std::string Get(const std::string& section, const std::string& key) const {
    return ini_.ReadString(section, key, "");
  }
  // An empty value counts as missing.
  std::string Require(const std::string& section, const std::string& key) const {
    const std::string v = Get(section, key);
    if (v.empty()) Fail("[" + section + "] " + key + " is missing");
    return v;
  }
  // Relative names are taken from the board file's directory; std::filesystem's operator/ lets an
  // absolute name replace it whole; lexically_normal folds "." and "..".
  std::string FileOf(const std::string& name) const {
    return (dir_ / std::filesystem::path(name)).lexically_normal().string();
  }
  // Callers that only validate a name drop the index and pass the name itself to the board.
  int32_t Net(const TSimBoard& board, const std::string& section, const std::string& key,
              const std::string& name) const {
    const int32_t n = board.NetIndex(name);
    if (n < 0) Fail("[" + section + "] " + key + ": no net named " + name);
    return n;
  }
  // Splits at the first comma only, so "a,b,c" gives "a" and "b,c"; the lambda trims spaces only,
  // not tabs.
  std::pair<std::string, std::string> Pair(const std::string& section,
                                           const std::string& key) const {
    const std::string v = Require(section, key);
    const size_t comma = v.find(',');
    if (comma == std::string::npos) Fail("[" + section + "] " + key + " needs two parts: " + v);
    auto trim = [](std::string s) {
      const size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
      return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
    };
    return {trim(v.substr(0, comma)), trim(v.substr(comma + 1))};
  }
  double Scale() const;
  int32_t Count(const std::string& section) const;
  void ReadDevices(TSimBoard& board) const;
  void ReadPulls(TSimBoard& board) const;
  void ReadWires(TSimBoard& board) const;
  void ReadFloat(TSimBoard& board) const;
  void ReadStimuli(TSimBoard& board) const;
  void ReadFaults(TSimBoard& board) const;
  void ReadSpiFlash(TSimBoard& board, double scale) const;
  void ReadNorFlash(TSimBoard& board, double scale) const;

  std::string path_;
  TIniFile ini_;
  std::filesystem::path dir_;
};

double TBoardReader::Scale() const {
  // Up to 1000: the longest busy time (a chip erase) then still fits the picosecond
  // clock many times over.
  constexpr double kMaxScale = 1000;
  const std::string text = Get("BOARD", "BUSY_TIME_SCALE");
  if (text.empty()) return 1.0;
  try {
    size_t used = 0;
    const double v = std::stod(text, &used);
    // stod's invalid_argument and out_of_range are caught above; "1.5x" leaves used short of the
    // size, and "nan" or "inf" fail isfinite. For example "0" and "1001" fail, while "0.5" and
    // "1000" pass.
    if (used == text.size() && std::isfinite(v) && v > 0 && v <= kMaxScale) return v;
  } catch (const std::exception&) {
  }
  // Fail never returns, so no value is needed after it.
  Fail("[BOARD] BUSY_TIME_SCALE must be a number above 0 and at most 1000: " + text);
}

int32_t TBoardReader::Count(const std::string& section) const {
  // A missing COUNT reads as 0, so an absent section adds nothing.
  const int32_t count = ini_.ReadInteger(section, "COUNT", 0);
  if (count < 0) Fail("[" + section + "] COUNT must be 0 or more");
  return count;
}

void TBoardReader::ReadDevices(TSimBoard& board) const {
  const int32_t count = ini_.ReadInteger("BOARD", "DEVICES", 0);
  // A missing DEVICES reads as 0 and fails here, so a board has at least one device.
  if (count < 1 || count > 64) Fail("[BOARD] DEVICES must be 1 to 64");
  for (int32_t k = 0; k < count; ++k) {
    const std::string section = "DEVICE" + std::to_string(k);
    std::string name = Get(section, "NAME");
    // Default name is the section name, e.g. "DEVICE2".
    if (name.empty()) name = section;
    // Nets are written DEVICE.PORT, so a '.' in the name would make net names ambiguous.
    if (name.find('.') != std::string::npos) Fail("[" + section + "] NAME must not hold a '.'");
    const std::string bsdl = FileOf(Require(section, "BSDL"));
    std::string text;
    try {
      text = ReadSimFile(bsdl, "BSDL file");
    } catch (const EPinloomError& e) {
      // Read errors from the BSDL file are rethrown with the section in front.
      Fail("[" + section + "] " + e.what());
    }
    std::string id = Get(section, "IDCODE");
    if (id.rfind("0x", 0) == 0 || id.rfind("0X", 0) == 0) id = id.substr(2);
    uint32_t idCode = 0;
    // After the optional prefix, "0x1234ABCD" leaves eight hex digits and passes; a missing IDCODE
    // leaves "" and fails.
    if (id.empty() || id.size() > 8 ||
        id.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
      Fail("[" + section + "] IDCODE must be up to 8 hex digits");
    // The checks above leave at most eight hex digits, which fit in 32 bits, so stoul cannot throw
    // here.
    idCode = static_cast<uint32_t>(std::stoul(id, nullptr, 16));
    try {
      board.AddDevice(DeviceSpecFromBSDL(text, name, idCode, bsdl));
    } catch (const EPinloomError& e) {
      Fail("[" + section + "] " + e.what());
    }
  }
}

void TBoardReader::ReadPulls(TSimBoard& board) const {
  const int32_t count = Count("PULLS");
  for (int32_t k = 0; k < count; ++k) {
    const std::string key = "PULL" + std::to_string(k);
    const auto [net, kind] = Pair("PULLS", key);
    TSimPull pull = TSimPull::None;
    std::string upper = kind;
    // Uppercased for the comparison only; the error message shows the kind as written.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper == "UP") {
      pull = TSimPull::Up;
    } else if (upper == "DOWN") {
      pull = TSimPull::Down;
    } else if (upper != "NONE") {
      Fail("[PULLS] " + key + ": the pull must be UP, DOWN or NONE, not " + kind);
    }
    // The net is checked after the kind, so a bad kind is reported first.
    Net(board, "PULLS", key, net);
    board.SetPull(net, pull);
  }
}

void TBoardReader::ReadWires(TSimBoard& board) const {
  const int32_t count = Count("WIRES");
  for (int32_t k = 0; k < count; ++k) {
    const std::string key = "WIRE" + std::to_string(k);
    const auto [a, b] = Pair("WIRES", key);
    Net(board, "WIRES", key, a);
    Net(board, "WIRES", key, b);
    try {
      board.AddWire(a, b);
    } catch (const EPinloomError& e) {
      Fail("[WIRES] " + key + ": " + e.what());
    }
  }
}

void TBoardReader::ReadFloat(TSimBoard& board) const {
  const std::string mode = text::UpperCase(Get("BOARD", "FLOAT"));
  // An empty value or "1" makes no SetFloat call; the check is case-insensitive, so "last" works.
  if (mode.empty() || mode == "1") return;
  if (mode != "0" && mode != "LAST") Fail("[BOARD] FLOAT must be 1, 0 or LAST, not " + mode);
  board.SetFloat(mode == "0" ? TSimFloat::Low : TSimFloat::Last);
}

void TBoardReader::ReadStimuli(TSimBoard& board) const {
  // Periods and change cycles are held to 2^62 at most.
  constexpr uint64_t kLongest = uint64_t{1} << 62;
  const int32_t count = Count("STIMULI");
  for (int32_t k = 0; k < count; ++k) {
    const std::string key = "STIMULUS" + std::to_string(k);
    const std::vector<std::string> parts = SplitSimList(Require("STIMULI", key));
    auto bad = [&](const std::string& why) { Fail("[STIMULI] " + key + ": " + why); };
    // bad calls Fail, so no line after a failed check runs.
    if (parts.size() < 3) bad("needs NET,SQUARE,PERIOD or NET,STEPS,CYCLE:LEVEL,...");
    TSimStimulus stimulus;
    const std::string kind = text::UpperCase(parts[1]);
    // SQUARE takes exactly three parts; with more it falls to the final else.
    if (kind == "SQUARE" && parts.size() == 3) {
      const auto period = ParseSimCount(parts[2]);
      // A period of 2 is the shortest: one cycle low, one high.
      if (!period || *period < 2 || *period > kLongest) bad("the period must be 2 or more cycles");
      stimulus.Period = *period;
    } else if (kind == "STEPS") {
      for (size_t i = 2; i < parts.size(); ++i) {
        const size_t colon = parts[i].find(':');
        const auto cycle = ParseSimCount(parts[i].substr(0, colon));
        // A piece without a colon gets level "", which the next check rejects.
        const std::string level =
            colon == std::string::npos ? "" : text::UpperCase(parts[i].substr(colon + 1));
        if (!cycle || *cycle > kLongest || (level != "0" && level != "1" && level != "Z"))
          bad("a change must be CYCLE:0, CYCLE:1 or CYCLE:Z, not " + parts[i]);
        // Cycles must strictly ascend, so a repeated cycle fails too.
        if (!stimulus.Changes.empty() && *cycle <= stimulus.Changes.back().first)
          bad("the cycles must ascend");
        // "SDA,STEPS,0:1,100:Z" stores (0, 1) and (100, -1); Z is kept as -1.
        stimulus.Changes.emplace_back(*cycle, level == "Z" ? -1 : level[0] - '0');
      }
    } else {
      bad("the kind must be SQUARE or STEPS, not " + parts[1]);
    }
    // The net is checked only after the whole value has parsed.
    Net(board, "STIMULI", key, parts[0]);
    board.AddStimulus(parts[0], std::move(stimulus));
  }
}

void TBoardReader::ReadFaults(TSimBoard& board) const {
  const int32_t count = Count("FAULTS");
  for (int32_t k = 0; k < count; ++k) {
    const std::string key = "FAULT" + std::to_string(k);
    try {
      // Each fault is applied in key order as soon as it is read.
      ApplySimFault(board, Require("FAULTS", key));
    } catch (const EPinloomError& e) {
      Fail("[FAULTS] " + key + ": " + e.what());
    }
  }
}

void TBoardReader::ReadSpiFlash(TSimBoard& board, double scale) const {
  const std::string s = "SPI_FLASH";
  if (!ini_.SectionExists(s)) return;
  std::unique_ptr<TM25PXFlash> flash;
  try {
    // An unknown TYPE makes SimSpiPart throw; the catch adds the section to the message.
    flash = std::make_unique<TM25PXFlash>(SimSpiPart(Require(s, "TYPE")), scale);
    if (!Get(s, "IMAGE").empty()) flash->LoadFile(FileOf(Get(s, "IMAGE")));
  } catch (const EPinloomError& e) {
    Fail("[" + s + "] " + e.what());
  }
  TSpiWiring w;
  // All four SPI nets are required.
  w.Cs = Net(board, s, "CS", Require(s, "CS"));
  w.Sck = Net(board, s, "SCK", Require(s, "SCK"));
  w.Mosi = Net(board, s, "MOSI", Require(s, "MOSI"));
  w.Miso = Net(board, s, "MISO", Require(s, "MISO"));
  board.AttachSpiFlash(std::move(flash), w);
}

void TBoardReader::ReadNorFlash(TSimBoard& board, double scale) const {
  const std::string s = "NOR_FLASH";
  if (!ini_.SectionExists(s)) return;
  const std::string protects = Get(s, "WP_PROTECTS");
  // The check is case-sensitive, unlike FLOAT and the pull kinds.
  if (!protects.empty() && protects != "HIGHEST" && protects != "LOWEST")
    Fail("[" + s + "] WP_PROTECTS must be HIGHEST or LOWEST");
  std::unique_ptr<TSimNorChip> flash;
  try {
    const std::string type = Require(s, "TYPE");
    // Intel names are tried first; SimIntelNorPart gives nothing for other names, and SimNorPart
    // then throws for a name neither knows.
    if (std::optional<TSimIntelNorPart> intel = SimIntelNorPart(type)) {
      flash = std::make_unique<TIntelNorFlash>(std::move(*intel), scale);
    } else {
      // A missing WP_PROTECTS acts as HIGHEST; the Intel models do not take this setting.
      flash = std::make_unique<TS29GLFlash>(SimNorPart(type), scale, protects != "LOWEST");
    }
    if (!Get(s, "IMAGE").empty()) flash->LoadFile(FileOf(Get(s, "IMAGE")));
  } catch (const EPinloomError& e) {
    Fail("[" + s + "] " + e.what());
  }
  TNorWiring w;
  auto optional = [&](const std::string& key) {
    const std::string v = Get(s, key);
    // A key left out gives -1, an unconnected line; a key that is given must name a net.
    return v.empty() ? -1 : Net(board, s, key, v);
  };
  for (int i = 0; i < TNorWiring::kAddressLines; ++i)
    w.A[static_cast<size_t>(i)] = optional("A" + std::to_string(i));
  for (int i = 0; i < 16; ++i) w.DQ[static_cast<size_t>(i)] = optional("DQ" + std::to_string(i));
  // CE, OE and WE are required; every address, data, RESET, BYTE and WP line may be left out.
  w.Ce = Net(board, s, "CE", Require(s, "CE"));
  w.Oe = Net(board, s, "OE", Require(s, "OE"));
  w.We = Net(board, s, "WE", Require(s, "WE"));
  w.Reset = optional("RESET");
  w.Byte = optional("BYTE");
  w.Wp = optional("WP");
  board.AttachNorFlash(std::move(flash), w);
}

std::unique_ptr<TSimBoard> TBoardReader::Read() {
  auto board = std::make_unique<TSimBoard>();
  // With no DESCRIPTION, board files named board.ini give "Simulated board board.ini".
  board->SetDescription(Get("BOARD", "DESCRIPTION").empty()
                            ? "Simulated board " + std::filesystem::path(path_).filename().string()
                            : Get("BOARD", "DESCRIPTION"));
  const int32_t hz = ini_.ReadInteger("BOARD", "TCK_HZ", 1'000'000);
  // ReadInteger yields an int32_t, so the clock is 1 to 2^31-1 Hz.
  if (hz <= 0) Fail("[BOARD] TCK_HZ must be above 0");
  board->SetClockHz(static_cast<uint32_t>(hz));
  // Scale is checked before any device is read.
  const double scale = Scale();
  // Devices must exist before anything that names a net; faults come last, so they act on the
  // finished wiring.
  ReadDevices(*board);
  ReadPulls(*board);
  ReadWires(*board);
  ReadSpiFlash(*board, scale);
  ReadNorFlash(*board, scale);
  ReadFloat(*board);
  ReadStimuli(*board);
  ReadFaults(*board);
  return board;
}

}  // namespace

std::unique_ptr<TSimBoard> LoadSimBoard(const std::string& boardFile) {
  RequireRegularFile(boardFile, "Board file");
  // The reader is a temporary; only the board it builds is kept.
  return TBoardReader(boardFile).Read();
}

void ApplySimFault(TSimBoard& board, const std::string& fault) {
  const size_t eq = fault.find('=');
  // Without '=', substr takes the whole text as the kind and args stays empty, so no branch below
  // matches and bad runs.
  const std::string kind = text::UpperCase(text::Trim(fault.substr(0, eq)));
  const std::vector<std::string> args =
      eq == std::string::npos ? std::vector<std::string>() : SplitSimList(fault.substr(eq + 1));
  auto bad = [&fault]() -> void {
    throw EPinloomError(
        "the fault must be OPEN=NET, SHORT=NET,NET[,AND|OR|A|B] or "
        "STUCK=NET,0|1, not " +
        fault);
  };
  if (kind == "OPEN" && args.size() == 1) {
    board.OpenPin(args[0]);
  } else if (kind == "SHORT" && (args.size() == 2 || args.size() == 3)) {
    static const std::pair<const char*, TSimShort> kKinds[] = {
        {"AND", TSimShort::And}, {"OR", TSimShort::Or}, {"A", TSimShort::A}, {"B", TSimShort::B}};
    const std::string how = args.size() == 3 ? text::UpperCase(args[2]) : "AND";
    const auto* known = std::find_if(std::begin(kKinds), std::end(kKinds),
                                     [&how](const auto& k) { return how == k.first; });
    // bad throws, so known is never dereferenced at the end of the table.
    if (known == std::end(kKinds)) bad();
    board.ShortNets(args[0], args[1], known->second);
  } else if (kind == "STUCK" && args.size() == 2 && (args[1] == "0" || args[1] == "1")) {
    board.StickNet(args[0], static_cast<int8_t>(args[1][0] - '0'));
  } else {
    bad();
  }
}

std::string DemoBoardPath() {
  // The directory and file name are joined as plain strings, with no separator added.
  return DemoDirectory() + "board.ini";
}
