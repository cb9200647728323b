/*
 * Runs a NOR flash job through boundary-scan cells. Port names are mapped to cell indexes and
 * checked, and the bus is set idle. OpenBus then opens a TNORBus and identifies the part, either
 * by the chosen type's identification or by its own CFI description (described_ holds the copy of
 * the type widened while that runs). Run then loads the image, erases the sectors it touches,
 * programs its pages in batches, returns the flash to read array and may compare it. Read, Verify
 * and Identify use the same opening path. run_ carries phase, progress and cancel state between
 * the steps.
 */
#include "programmers/nor_programmer.h"

#include <algorithm>
#include <functional>

#include "log/uProtocolWindow.h"
#include "platform/flash_catalogue.h"
#include "platform/host.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/pinloom_error.h"
#include "platform/text_utils.h"
#include "programmers/flash_ids.h"
#include "programmers/init_script.h"
#include "programmers/nor_bus.h"
#include "programmers/pin_seam.h"
#include "programmers/run_control.h"

namespace {

// Words read back per batch of a verify or a read (the gauge and cancel between).
constexpr size_t kReadChunkWords = 4096;

std::string Hex8(uint32_t value) {
  return text::IntToHex(value, 8);
}

void Warn(const std::string& text) {
  AddToProtocol(text, clOrange);
}

// The identification the flash type names (8 hex digits), as a number; nothing for
// another text, which no flash can match.
std::optional<uint32_t> DeviceIdValue(const TNORFlashType& flash) {
  // DeviceID must be exactly eight hex digits. Any other text, for example seven digits, gives
  // nullopt.
  if (flash.DeviceID.size() != 8 ||
      flash.DeviceID.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    return std::nullopt;
  }
  return static_cast<uint32_t>(std::stoul(flash.DeviceID, nullptr, 16));
}

}  // namespace

// ---- Click handler -----------------------------------------------------------------

bool TNorProgrammer::Prepare(TNORFlashType& flash, const TNorPorts& ports, int32_t startSector,
                             const std::string& imagePath) {
  // Short-circuit: no image is set when the cell lookups fail.
  return CollectIndexes(flash, ports) && SetImage(flash, startSector, imagePath);
}

// An identify job skips the Valid check because the part will describe itself.
bool TNorProgrammer::CollectIndexes(TNORFlashType& flash, const TNorPorts& ports, bool identify) {
  if (!identify && !flash.Valid) {
    host_.MessageBox("Flash type invalid!", TMsgKind::Warning);
    return false;
  }
  // Without a device in the chain no cell can be looked up, so nothing is collected.
  if (pins_.ChainPosition() < 0) {
    AddToProtocol(" Not connected to a JTAG device", clRed);
    return false;
  }
  // Every list is looked up, shown or not, in the page's order; each lookup logs its
  // own line and a failed one gives -1.
  auto lookup = [](const std::string& port, auto finder) {
    // The finder's result is ignored: a lookup that fails without writing index leaves -1.
    int32_t index = -1;
    finder(port, index);
    return index;
  };
  auto output = [this](const std::string& p, int32_t& i) { return pins_.OutputCell(p, i); };
  auto input = [this](const std::string& p, int32_t& i) { return pins_.InputCell(p, i); };
  auto control = [this](const std::string& p, int32_t& i) { return pins_.ControlCell(p, i); };
  // All 32 address and 16 data lookups always run. Only the first AddressLines and DataWidth
  // entries are kept below.
  std::array<int32_t, 32> adrOut{}, adrDdr{};
  std::array<int32_t, 16> dataOut{}, dataIn{}, dataDdr{};
  for (size_t i = 0; i < 32; ++i) adrOut[i] = lookup(ports.Address[i], output);
  for (size_t i = 0; i < 32; ++i) adrDdr[i] = lookup(ports.Address[i], control);
  for (size_t j = 0; j < 16; ++j) dataOut[j] = lookup(ports.Data[j], output);
  for (size_t j = 0; j < 16; ++j) dataIn[j] = lookup(ports.Data[j], input);
  for (size_t j = 0; j < 16; ++j) dataDdr[j] = lookup(ports.Data[j], control);
  // The order CE, OE, WE, WP, RST, BYTE fixes the indexes 0..5 used in the assignments below.
  const std::array<const std::string*, 6> lines = {&ports.CE, &ports.OE,  &ports.WE,
                                                   &ports.WP, &ports.RST, &ports.BYTE};
  std::array<int32_t, 6> ctrlDdr{}, ctrlOut{};
  for (size_t c = 0; c < 6; ++c) ctrlDdr[c] = lookup(*lines[c], control);
  for (size_t c = 0; c < 6; ++c) ctrlOut[c] = lookup(*lines[c], output);

  // Clamped to the arrays' sizes. Example: 40 lines keep 32, and a negative count gives empty
  // vectors.
  const auto address = static_cast<size_t>(std::clamp(flash.AddressLines, 0, 32));
  const auto data = static_cast<size_t>(std::clamp(flash.DataWidth, 0, 16));
  flash.Adr_Index_Array_OUT.assign(adrOut.begin(), adrOut.begin() + address);
  flash.Adr_Index_Array_DDR.assign(adrDdr.begin(), adrDdr.begin() + address);
  flash.Data_Index_Array_OUT.assign(dataOut.begin(), dataOut.begin() + data);
  flash.Data_Index_Array_IN.assign(dataIn.begin(), dataIn.begin() + data);
  flash.Data_Index_Array_DDR.assign(dataDdr.begin(), dataDdr.begin() + data);
  flash.CE_Q_Index_DDR = ctrlDdr[0];
  flash.OE_Q_Index_DDR = ctrlDdr[1];
  flash.WE_Q_Index_DDR = ctrlDdr[2];
  flash.WP_Q_Index_DDR = ctrlDdr[3];
  flash.RST_Q_Index_DDR = ctrlDdr[4];
  flash.BYTE_Q_Index_DDR = ctrlDdr[5];
  flash.CE_Q_Index_OUT = ctrlOut[0];
  flash.OE_Q_Index_OUT = ctrlOut[1];
  flash.WE_Q_Index_OUT = ctrlOut[2];
  flash.WP_Q_Index_OUT = ctrlOut[3];
  flash.RST_Q_Index_OUT = ctrlOut[4];
  flash.BYTE_Q_Index_OUT = ctrlOut[5];
  return true;
}

bool TNorProgrammer::SetImage(TNORFlashType& flash, int32_t startSector,
                              const std::string& imagePath) {
  // None selected (a project's start sector that is not in the list) is no sector 0,
  // which often holds a boot loader.
  if (startSector < 0 || startSector >= flash.Sectors) {
    AddToProtocol("No start sector selected", clRed);
    return false;
  }
  if (!SetImageFile(flash, imagePath)) return false;
  // StartAddress is a byte address in byte mode and a word address in word mode. Example: sector 3
  // of 0x20000 bytes gives 0x60000, or 0x30000 in word mode.
  flash.StartAddress = startSector * flash.SectorSize / (flash.WordMode ? 2 : 1);
  return true;
}

bool TNorProgrammer::SetImageFile(TNORFlashType& flash, const std::string& imagePath) {
  // FileName is left unchanged when the file is missing.
  if (!ImageFileExists(imagePath)) return false;
  flash.FileName = imagePath;
  return true;
}

// ---- Steps of the run --------------------------------------------------------------

bool TNorProgrammer::RequireCell(int32_t index, const std::string& line,
                                 const std::string& message) {
  // -1 is the not-found marker. The protocol line and the message box may carry different texts.
  if (index != -1) return true;
  Warn(line);
  host_.MessageBox(message, TMsgKind::Warning);
  return false;
}

// Missing direction cells only warn. Missing address and data output cells, data input cells and
// the CE, OE and WE outputs refuse the run. Missing WP, RST and BYTE outputs only warn.
bool TNorProgrammer::CheckPins(const TNORFlashType& flash) {
  for (size_t i = 0; i < flash.Adr_Index_Array_OUT.size(); ++i) {
    const std::string n = "[" + std::to_string(i) + "] not found";
    if (flash.Adr_Index_Array_DDR[i] == -1) Warn("Adr_Index_Array_DDR" + n);
    const std::string out = "Adr_Index_Array_OUT" + n;
    // The top line may stay unmapped: a run that needs it is refused (AddressLinesReach).
    if (i + 1 == flash.Adr_Index_Array_OUT.size() && flash.Adr_Index_Array_OUT[i] == -1) {
      Warn(out);
    } else if (!RequireCell(flash.Adr_Index_Array_OUT[i], out, out)) {
      return false;
    }
  }
  for (size_t j = 0; j < flash.Data_Index_Array_OUT.size(); ++j) {
    const std::string n = "[" + std::to_string(j) + "] not found";
    if (flash.Data_Index_Array_DDR[j] == -1) Warn("Data_Index_Array_DDR" + n);
    const std::string out = "Data_Index_Array_OUT" + n;
    // A data line needs both its output and its input cell; the first missing one stops the check.
    if (!RequireCell(flash.Data_Index_Array_OUT[j], out, out) ||
        !RequireCell(flash.Data_Index_Array_IN[j], "Aata_Index_Array_IN" + n,
                     "Data_Index_Array_IN" + n)) {
      return false;
    }
  }
  const std::pair<const char*, int32_t> controls[] = {
      {"CE_Q_Index_DDR", flash.CE_Q_Index_DDR},   {"OE_Q_Index_DDR", flash.OE_Q_Index_DDR},
      {"WE_Q_Index_DDR", flash.WE_Q_Index_DDR},   {"WP_Q_Index_DDR", flash.WP_Q_Index_DDR},
      {"RST_Q_Index_DDR", flash.RST_Q_Index_DDR}, {"BYTE_Q_Index_DDR", flash.BYTE_Q_Index_DDR}};
  // When any direction cell is missing, all six values are logged so the whole set can be seen.
  if (std::any_of(std::begin(controls), std::end(controls),
                  [](auto& c) { return c.second == -1; })) {
    for (const auto& [name, value] : controls) {
      Warn(std::string("WARNING: ") + name + "=" + std::to_string(value));
    }
  }
  const std::pair<const char*, int32_t> required[] = {{"CE_Q_Index_OUT", flash.CE_Q_Index_OUT},
                                                      {"OE_Q_Index_OUT", flash.OE_Q_Index_OUT},
                                                      {"WE_Q_Index_OUT", flash.WE_Q_Index_OUT}};
  // CE, OE and WE are needed for every bus cycle, so a missing one refuses the run.
  if (std::any_of(std::begin(required), std::end(required),
                  [](auto& c) { return c.second == -1; })) {
    for (const auto& [name, value] : required) {
      Warn(std::string("WARNING: ") + name + "=" + std::to_string(value));
    }
    host_.MessageBox("CTRL-Pin Index error!", TMsgKind::Warning);
    return false;
  }
  const std::pair<const char*, int32_t> optional[] = {{"WP_Q_Index_OUT", flash.WP_Q_Index_OUT},
                                                      {"RST_Q_Index_OUT", flash.RST_Q_Index_OUT},
                                                      {"BYTE_Q_Index_OUT", flash.BYTE_Q_Index_OUT}};
  for (const auto& [name, value] : optional) {
    if (value == -1) Warn(std::string("WARNING: ") + name + "=" + std::to_string(value));
  }
  return true;
}

void TNorProgrammer::SetBusIdle(const TNORFlashType& flash, const std::vector<std::string>& init) {
  pins_.Sample();
  pins_.Extest();
  // The init script runs after SAMPLE and EXTEST and before any bus cell is set, so the settings
  // below override it where they overlap.
  TInitScript(pins_, host_).Apply(init);
  // The bus idles: address lines driven low, data lines inputs, every control line
  // driven inactive (BYTE# selects the bus mode).
  for (int i = 0; i < flash.AddressLines; ++i) {
    pins_.SetControlCell(flash.Adr_Index_Array_DDR[static_cast<size_t>(i)], true);
    pins_.SetCellValue(flash.Adr_Index_Array_OUT[static_cast<size_t>(i)], false);
  }
  for (int j = 0; j < flash.DataWidth; ++j) {
    pins_.SetControlCell(flash.Data_Index_Array_DDR[static_cast<size_t>(j)], false);
  }
  for (int32_t control : {flash.CE_Q_Index_DDR, flash.OE_Q_Index_DDR, flash.WE_Q_Index_DDR,
                          flash.WP_Q_Index_DDR, flash.RST_Q_Index_DDR, flash.BYTE_Q_Index_DDR}) {
    pins_.SetControlCell(control, true);
  }
  for (int32_t output : {flash.CE_Q_Index_OUT, flash.OE_Q_Index_OUT, flash.WE_Q_Index_OUT,
                         flash.WP_Q_Index_OUT, flash.RST_Q_Index_OUT}) {
    pins_.SetCellValue(output, true);
  }
  // BYTE# is driven from WordMode rather than left inactive.
  pins_.SetCellValue(flash.BYTE_Q_Index_OUT, flash.WordMode);
  // One shift puts the whole idle state on the pins at once.
  pins_.Shift();
  // A mapped reset line is pulsed low for one shift and then driven high, so the part starts from
  // reset before its first command.
  if (flash.RST_Q_Index_OUT >= 0) {
    pins_.SetCellValue(flash.RST_Q_Index_OUT, false);
    pins_.Shift();
    pins_.SetCellValue(flash.RST_Q_Index_OUT, true);
    pins_.Shift();
  }
}

bool TNorProgrammer::CheckDeviceId(TNORBus& bus, const TNORFlashType& flash) {
  // The expected identification, or nullopt for a malformed DeviceID, is handed to the bus read.
  const std::optional<uint32_t> id = bus.NORReadDeviceID(DeviceIdValue(flash));
  if (!id) {
    AddToProtocol("Identification failed: the adapter does not answer", clRed);
    return false;
  }
  AddToProtocol("DeviceID: 0x" + Hex8(*id), clGreen);
  // The match is an exact text comparison between Hex8 of the read value and DeviceID.
  if (Hex8(*id) != flash.DeviceID) {
    const std::string text = "INVALID DEVICE ID! FlashID: 0x" + flash.DeviceID;
    AddToProtocol(text, clRed);
    host_.MessageBox(text, TMsgKind::Warning);
    return false;
  }
  return true;
}

bool TNorProgrammer::OpenBus(const TNORFlashType& flash, const std::vector<std::string>& init,
                             const TNorJob& job, std::optional<TNORBus>& bus,
                             TNorGeometry& geometry) {
  // An identify job opens through the part's own description; everything below uses the chosen
  // table type.
  if (job.Identify) return OpenDescribedBus(flash, init, job, bus, geometry);
  if (!CheckPins(flash)) return false;
  SetBusIdle(flash, init);
  bus.emplace(pins_, host_, flash, job.TckHz);
  // The table type gives one uniform erase region; the geometry is filled before the
  // identification is checked.
  geometry = TNorGeometry{};
  geometry.Name = flash.Name;
  geometry.Size = static_cast<uint32_t>(flash.Size);
  geometry.WriteBufferBytes = static_cast<uint32_t>(flash.PageSize);
  geometry.Regions = {
      {static_cast<uint32_t>(flash.Sectors), static_cast<uint32_t>(flash.SectorSize)}};
  return CheckDeviceId(*bus, flash);
}

// Returns the caller's geometry with the name and identification filled in, or nullopt when the
// identifier read failed.
std::optional<TNorGeometry> TNorProgrammer::IntelPart(TNORBus& bus, TNorGeometry g) {
  // No unlock cycles: the read identifier command at any address.
  const std::optional<uint32_t> id = bus.IntelReadIdentifier();
  if (!id) return std::nullopt;
  AddToProtocol("DeviceID: 0x" + Hex8(*id), clGreen);
  g.Name = IntelNorPartName(*id);
  g.DeviceId = *id;
  return g;
}

// CFI comes first, and an adapter failure during it overrides its result. An Intel part is
// returned unnamed. Otherwise the identification names the part, and a part without CFI is looked
// up in the type table. A description error from the CFI parse is logged and gives nullopt.
std::optional<TNorGeometry> TNorProgrammer::QueryGeometry(TNORBus& bus) {
  try {
    std::optional<TNorGeometry> g =
        ReadCfiGeometry([&bus](uint32_t offset, uint32_t count, std::vector<uint8_t>& bytes) {
          return bus.ReadCfiBytes(offset, count, bytes);
        });
    if (!bus.AdapterOk()) return std::nullopt;
    // An Intel part is named once every address line it needs is driven (OpenDescribedBus).
    if (g && g->IntelCommands()) return g;
    const std::optional<uint32_t> id = bus.NORReadDeviceID();
    if (!id) return std::nullopt;
    AddToProtocol("DeviceID: 0x" + Hex8(*id), clGreen);
    if (!g) {
      // No CFI: the type table by the identification.
      for (const TNorFlashPart& part : kNorFlashParts) {
        TNORFlashType table;
        FillNORFlashType(part.Name, table);
        if (table.DeviceID != Hex8(*id)) continue;
        g.emplace();
        g->Name = part.Name;
        g->DeviceId = *id;
        g->Size = part.Size;
        g->WriteBufferBytes = TNorFlashPart::kNorBufferSize;
        g->Regions = {{part.Sectors(), TNorFlashPart::kNorSectorSize}};
        return g;
      }
      AddToProtocol("NOR flash: the part 0x" + Hex8(*id) +
                        " answers no CFI query and is not in the type table; nothing erased",
                    clRed);
      return std::nullopt;
    }
    g->Name = NorPartName(*id);
    g->DeviceId = *id;
    return g;
  } catch (const EFlashDescriptionError& e) {
    AddToProtocol(std::string("NOR flash: ") + e.what() + "; nothing erased", clRed);
    return std::nullopt;
  }
}

bool TNorProgrammer::OpenDescribedBus(const TNORFlashType& flash,
                                      const std::vector<std::string>& init, const TNorJob& job,
                                      std::optional<TNORBus>& bus, TNorGeometry& geometry) {
  // The query runs on a copy limited to kIdentifyAddressLines, or fewer if fewer lines are mapped.
  // The lines the part actually needs are added further down.
  described_ = flash;
  described_.AddressLines = std::min<int32_t>(
      kIdentifyAddressLines, static_cast<int32_t>(flash.Adr_Index_Array_OUT.size()));
  described_.Adr_Index_Array_OUT.resize(static_cast<size_t>(described_.AddressLines));
  described_.Adr_Index_Array_DDR.resize(static_cast<size_t>(described_.AddressLines));
  if (!CheckPins(described_)) return false;
  SetBusIdle(described_, init);
  bus.emplace(pins_, host_, described_, job.TckHz);
  const std::optional<TNorGeometry> g = QueryGeometry(*bus);
  if (!g) return false;
  geometry = *g;
  auto refuse = [](const std::string& why) {
    AddToProtocol("NOR flash: " + why + "; nothing erased", clRed);
    return false;
  };
  // Only 0002h and the Intel sets pass.
  if (geometry.CommandSet != 0x0002 && !geometry.IntelCommands()) {
    return refuse("command set " + text::IntToHex(geometry.CommandSet, 4) +
                  "h; Pinloom programs the AMD/Fujitsu (0002h), Intel/Sharp extended (0001h) "
                  "and Intel standard (0003h) command sets");
  }
  // The 32-byte minimum applies only to the non-Intel path, which programs through the write
  // buffer.
  if (!geometry.IntelCommands() && geometry.WriteBufferBytes < 32) {
    return refuse("a write buffer of " + std::to_string(geometry.WriteBufferBytes) +
                  " bytes; Pinloom programs through a buffer of at least 32");
  }
  // Interface 2 supports both widths; 1 is 16-bit only and 0 is 8-bit only.
  const bool x16 = geometry.Interface == 1 || geometry.Interface == 2;
  const bool x8 = geometry.Interface == 0 || geometry.Interface == 2;
  if (flash.WordMode ? !x16 : !x8) {
    return refuse(std::string("the part has no ") + (flash.WordMode ? "WORD" : "BYTE") + " mode");
  }
  if (geometry.IntelCommands() && !flash.WordMode) {
    return refuse("Pinloom programs the Intel command sets in WORD mode");
  }
  // A word address on a 16-bit bus needs one line less than a byte address.
  int32_t lines = 0;
  while ((uint64_t{1} << lines) < geometry.Size) ++lines;
  // Example: a size of 0x4000000 (2^26) needs 26 byte-address lines, or 25 in word mode.
  if (flash.WordMode) --lines;
  if (lines > static_cast<int32_t>(flash.Adr_Index_Array_OUT.size())) {
    return refuse("the part needs " + std::to_string(lines) + " address lines");
  }
  // Each line beyond the query set must be mapped; it is driven low and appended to described_.
  for (int32_t i = described_.AddressLines; i < lines; ++i) {
    const std::string out = "Adr_Index_Array_OUT[" + std::to_string(i) + "] not found";
    if (!RequireCell(flash.Adr_Index_Array_OUT[static_cast<size_t>(i)], out, out)) return false;
    pins_.SetControlCell(flash.Adr_Index_Array_DDR[static_cast<size_t>(i)], true);
    pins_.SetCellValue(flash.Adr_Index_Array_OUT[static_cast<size_t>(i)], false);
    described_.Adr_Index_Array_OUT.push_back(flash.Adr_Index_Array_OUT[static_cast<size_t>(i)]);
    described_.Adr_Index_Array_DDR.push_back(flash.Adr_Index_Array_DDR[static_cast<size_t>(i)]);
  }
  described_.AddressLines = lines;
  // From here described_ has the part's real line count and size.
  described_.Size = static_cast<int32_t>(geometry.Size);
  if (geometry.IntelCommands()) {
    // Its identifier codes are at word addresses 0 and 1: read with every line driven.
    const std::optional<TNorGeometry> named = IntelPart(*bus, geometry);
    if (!named) return false;
    geometry = *named;
  }
  // The CFI maximum times are set before any erase or program uses them.
  bus->SetMaxTimes(geometry.SectorEraseMax, geometry.BufferProgramMax, geometry.WordProgramMax);
  if (geometry.IntelCommands()) {
    // A buffer of at least a page is used; blocks are unlocked before their erase only
    // on parts that lock them at power-up (instant individual block locking).
    bus->UseIntelCommands(geometry.WriteBufferBytes >= 2 * TNORBus::kPageWords,
                          geometry.BlockLocking);
  }
  AddToProtocol("Flash: " + geometry.Name + ", " + geometry.Description(), clGreen);
  AddToProtocol("Command set: " + geometry.CommandSetText(), clGreen);
  return true;
}

// This only matters when the top mapped line has no cell (-1). Example with 16 lines: word mode
// refuses lastWord 0x8000; byte mode refuses lastWord 0x4000, whose bus address is 0x8001, and
// reports 0x4000 as the first word that needs the line.
bool TNorProgrammer::AddressLinesReach(const TNORFlashType& flash, uint32_t lastWord) {
  const auto lines = flash.Adr_Index_Array_OUT.size();
  if (lines == 0 || flash.Adr_Index_Array_OUT.back() != -1) return true;
  // A byte-wide bus puts out byte addresses: the high byte of the last word is one more.
  const uint64_t lastBusAddress = flash.WordMode ? lastWord : uint64_t{lastWord} * 2 + 1;
  if ((lastBusAddress >> (lines - 1)) == 0) return true;
  const uint64_t firstWord =
      flash.WordMode ? uint64_t{1} << (lines - 1) : uint64_t{1} << (lines - 2);
  const std::string line = std::to_string(lines - 1);
  AddToProtocol("Adr Bit " + line + " has no port, but word address 0x" +
                    Hex8(static_cast<uint32_t>(firstWord)) + " needs it: map address line " + line,
                clRed);
  return false;
}

// Returns a word index: word mode already stores words, byte mode stores bytes, which are halved.
uint32_t TNorProgrammer::StartWord(const TNORFlashType& flash) const {
  const int64_t start = flash.StartAddress;
  return static_cast<uint32_t>(flash.WordMode ? start : start / 2);
}

// Bytes pair up low byte first; an odd final byte gets 0xFF as its high half. Example: {0x12,
// 0x34, 0x56} gives {0x3412, 0xFF56}.
std::vector<uint16_t> TNorProgrammer::ImageWords(const std::vector<uint8_t>& bytes) {
  std::vector<uint16_t> words((bytes.size() + 1) / 2);
  for (size_t k = 0; k < words.size(); ++k) {
    const uint8_t high = 2 * k + 1 < bytes.size() ? bytes[2 * k + 1] : 0xFF;
    words[k] = static_cast<uint16_t>(bytes[2 * k] | high << 8);
  }
  return words;
}

std::optional<std::vector<uint8_t>> TNorProgrammer::ReadImage(const std::string& path) {
  try {
    const std::string bytes = ReadRegularFile(path);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  } catch (const EPinloomError& e) {
    AddToProtocol(e.what(), clRed);
    return std::nullopt;
  }
}

std::optional<TFlashImage> TNorProgrammer::LoadImage(const TNORFlashType& flash, const TNorJob& job,
                                                     const TNorGeometry& geometry) {
  // An explicit format wins; otherwise it comes from the file name. The default start is the table
  // start in bytes.
  const TImageFormat format = job.Format.value_or(FormatFromName(flash.FileName));
  uint32_t start = StartWord(flash) * 2;
  // Only a raw image in an identify job without an offset takes its start from the part's own
  // sector table. Any explicit offset then overrides every start.
  if (job.Identify && !job.Offset && format == TImageFormat::Raw) {
    // None selected is no sector 0, which often holds a boot loader.
    if (job.StartSector < 0) {
      AddToProtocol("No start sector selected", clRed);
      return std::nullopt;
    }
    const std::optional<TNorGeometry::TSector> sector =
        geometry.SectorByIndex(static_cast<uint32_t>(job.StartSector));
    if (!sector) {
      AddToProtocol(
          "Start sector " + std::to_string(job.StartSector) + " is not on the " + geometry.Name,
          clRed);
      return std::nullopt;
    }
    start = sector->Start;
  }
  start = job.Offset.value_or(start);
  TFlashImage image;
  if (format == TImageFormat::Raw) {
    std::optional<std::vector<uint8_t>> bytes = ReadImage(flash.FileName);
    if (!bytes) return std::nullopt;
    // room is the size minus start, and never below zero. Example: size 0x100000 from 0xF0000
    // gives room for 0x10000 bytes.
    const uint64_t room = uint64_t{geometry.Size} - std::min<uint64_t>(start, geometry.Size);
    if (bytes->size() > room) {
      AddToProtocol("Image too large: " + std::to_string(bytes->size()) +
                        " bytes, the flash holds " + std::to_string(room) +
                        " bytes from the start sector on",
                    clRed);
      return std::nullopt;
    }
    image.Path = flash.FileName;
    // An empty raw file gives no segments, so nothing is erased or programmed.
    if (!bytes->empty()) image.Segments.push_back({start, std::move(*bytes)});
  } else {
    try {
      // Other formats carry their own addresses: start is passed as the base and the part's size
      // as the limit.
      image = ReadFlashImage(flash.FileName, format, start, {geometry.Size});
    } catch (const EImageError& e) {
      AddToProtocol(std::string("Image refused: ") + e.what(), clRed);
      return std::nullopt;
    }
  }
  image.Format = format;
  if (format != TImageFormat::Raw || job.Identify) {
    AddToProtocol("Image: " + image.Summary(), clGray);
  }
  // A part that describes itself has every address line it needs mapped already.
  if (!job.Identify && !image.Empty() &&
      !AddressLinesReach(flash, static_cast<uint32_t>((image.Segments.back().End() - 1) / 2))) {
    return std::nullopt;
  }
  return image;
}

// The sectors touched are collected in order, and consecutive repeats are dropped. A segment stops
// at the first address outside the geometry.
bool TNorProgrammer::Erase(TNORBus& bus, const TNorGeometry& geometry, const TFlashImage& image,
                           TNorRunResult& result) {
  std::vector<TNorGeometry::TSector> sectors;  // the sectors the image has bytes in
  for (const TImageSegment& s : image.Segments) {
    for (uint64_t a = s.Address; a < s.End();) {
      const std::optional<TNorGeometry::TSector> sector =
          geometry.SectorAt(static_cast<uint32_t>(a));
      if (!sector) break;
      if (sectors.empty() || sectors.back().Index != sector->Index) sectors.push_back(*sector);
      // The scan jumps to the next sector's start, so each sector is looked up once per segment.
      a = uint64_t{sector->Start} + sector->Bytes;
    }
  }
  uint64_t bytes = 0;
  for (const TNorGeometry::TSector& sector : sectors) bytes += sector.Bytes;
  run_.BeginPhase("erase", bytes, TPhaseUnit::Bytes);
  for (size_t k = 0; k < sectors.size(); ++k) {
    // Sector starts are byte addresses; the bus takes word addresses.
    const uint32_t address = sectors[k].Start / 2;
    AddToProtocol("Erase Sector [Word Addr]: 0x" + Hex8(address), clGray);
    // A protected sector's erase ends at once without erasing: no sector erased. (An
    // Intel part says so in its status.)
    if (!bus.IntelCommands() && bus.SectorProtected(address).value_or(false)) {
      AddToProtocol(
          "Programming stopped: the sector at word address 0x" + Hex8(address) + " is protected",
          clRed);
      return false;
    }
    if (!(bus.IntelCommands() ? bus.IntelBlockErase(address) : bus.NORSectorErase(address))) {
      AddToProtocol(
          "Programming stopped: sector erase at word address 0x" + Hex8(address) + " failed",
          clRed);
      return false;
    }
    ++result.SectorsErased;
    // On cancel the phase counts the bytes of the sectors erased so far, and true is returned.
    // ProgramPages then sends nothing, and Run reports the run as stopped.
    run_.SetProgress(static_cast<int>((k + 1) * 100 / sectors.size()));
    run_.ProcessMessages();
    if (run_.Cancelled()) {
      uint64_t erased = 0;
      for (size_t j = 0; j <= k; ++j) erased += sectors[j].Bytes;
      run_.SetPhaseDone(erased);
      break;
    }
  }
  return true;
}

namespace {

// The image's bytes in [from, from + bytes) over 0xFF: pages and read-back ranges.
void Overlay(const std::vector<TImageSegment>& segments, uint64_t from, uint64_t bytes,
             const std::function<void(uint64_t offset, uint8_t value)>& put) {
  // Assumes the segments are ordered by address. upper_bound finds the first segment ending after
  // from.
  const auto first =
      std::upper_bound(segments.begin(), segments.end(), from,
                       [](uint64_t a, const TImageSegment& s) { return a < s.End(); });
  for (auto s = first; s != segments.end() && s->Address < from + bytes; ++s) {
    const uint64_t begin = std::max(s->Address, from), end = std::min(s->End(), from + bytes);
    // put receives offsets relative to from.
    for (uint64_t a = begin; a < end; ++a) put(a - from, s->Bytes[a - s->Address]);
  }
}

// The write-buffer page at a byte address with the image's bytes over 0xFFFF; words low
// byte first: byte 2k is the low half of word k.
TNorPage ImagePage(const TFlashImage& image, uint32_t byteAddress) {
  constexpr uint32_t kPageBytes = 2 * TNORBus::kPageWords;
  TNorPage page{byteAddress / 2, {}};
  page.Words.fill(0xFFFF);
  // Example: page byte offset 3 with value 0xAB sets the high half of word 1.
  Overlay(image.Segments, byteAddress, kPageBytes, [&page](uint64_t offset, uint8_t value) {
    uint16_t& word = page.Words[offset / 2];
    word = static_cast<uint16_t>(offset % 2 == 0 ? (word & 0xFF00) | value
                                                 : (word & 0x00FF) | value << 8);
  });
  return page;
}

// The words a read of `count` words from `wordAddress` expects, for a scan recorder's
// checks: none unless the segment gives both bytes of every one of them.
std::vector<uint16_t> ExpectedWords(const TImageSegment& segment, uint64_t wordAddress,
                                    size_t count) {
  // Returns an empty vector, meaning no checks, unless the segment covers both bytes of every
  // requested word.
  if (wordAddress * 2 < segment.Address || (wordAddress + count) * 2 > segment.End()) return {};
  std::vector<uint16_t> words(count);
  for (size_t k = 0; k < count; ++k) {
    const uint64_t at = (wordAddress + k) * 2 - segment.Address;
    words[k] = static_cast<uint16_t>(segment.Bytes[at] | segment.Bytes[at + 1] << 8);
  }
  return words;
}

}  // namespace

bool TNorProgrammer::ProgramPages(TNORBus& bus, const TFlashImage& image, TNorRunResult& result) {
  // Page addresses are aligned down to the page size. Segments that share a page add it once only
  // when they are consecutive.
  constexpr uint32_t kPageBytes = 2 * kPageWords;
  std::vector<uint32_t> pages;  // byte addresses of the pages the image has bytes in
  for (const TImageSegment& s : image.Segments) {
    for (uint64_t a = s.Address / kPageBytes * kPageBytes; a < s.End(); a += kPageBytes) {
      if (pages.empty() || pages.back() != a) pages.push_back(static_cast<uint32_t>(a));
    }
  }
  run_.BeginPhase("program", image.Bytes(), TPhaseUnit::Bytes);
  // logged makes sure a page that is sent again is not logged or counted as skipped again.
  size_t logged = 0;  // pages logged (and blank ones counted) so far
  std::vector<TNorPage> batch;
  std::vector<size_t> numbers;  // each batch page's number
  size_t p = 0;
  while (p < pages.size() && !run_.Cancelled()) {
    batch.clear();
    numbers.clear();
    size_t next = p;
    // A batch gathers up to kPagesPerBatch non-blank pages. Blank pages are counted once and never
    // sent.
    for (; next < pages.size() && batch.size() < kPagesPerBatch; ++next) {
      const TNorPage page = ImagePage(image, pages[next]);
      const bool blank =
          std::all_of(page.Words.begin(), page.Words.end(), [](uint16_t w) { return w == 0xFFFF; });
      if (next == logged) {
        AddToProtocol("Page Program [Word Addr]: 0x" + Hex8(page.WordAddress) + " " +
                          std::to_string(next + 1) + "/" + std::to_string(pages.size()),
                      clGray);
        if (blank) {
          AddToProtocol("Page skipped", clGray);
          ++result.PagesSkipped;
        }
        ++logged;
      }
      if (blank) continue;
      batch.push_back(page);
      numbers.push_back(next);
    }
    // Done is the number of batch pages finished; when Failed is set, Done is also the index of
    // the page that failed.
    const TNORBus::TPipelined sent =
        bus.IntelCommands() ? bus.IntelProgramPages(batch) : bus.ProgramPagesPipelined(batch);
    result.PagesProgrammed += static_cast<int32_t>(sent.Done);
    if (sent.Failed) {
      AddToProtocol("Programming stopped: page at word address 0x" +
                        Hex8(batch[sent.Done].WordAddress) + " failed",
                    clRed);
      return false;
    }
    // Pages a busy flash ignored go again.
    p = sent.Done < batch.size() ? numbers[sent.Done] : next;
    run_.ProcessMessages();
    // Progress counts pages, not bytes.
    run_.SetProgress(static_cast<int>(p * 100 / pages.size()));
  }
  if (run_.Cancelled()) {
    // The image's bytes in the pages the stopped run's summary counts as written (blank
    // ones skipped among them): those below the next page.
    const auto counted = static_cast<size_t>(result.PagesProgrammed + result.PagesSkipped);
    // The bytes reported as done are those below the first page not yet counted; when all pages
    // are counted, the whole image.
    run_.SetPhaseDone(counted < pages.size() ? image.BytesBelow(pages[counted]) : image.Bytes());
  }
  return true;
}

// Each segment is read back in chunks of kReadChunkWords. Only the image's own bytes are compared,
// and a word whose two bytes both differ counts once. A failed read returns with Read still false.
TNorVerifyResult TNorProgrammer::Compare(TNORBus& bus, const TFlashImage& image) {
  TNorVerifyResult result;
  const uint64_t total = std::max<uint64_t>(image.Bytes(), 1);
  uint64_t done = 0;
  std::vector<uint16_t> flashWords;
  run_.BeginPhase("verify", image.Bytes(), TPhaseUnit::Bytes);
  run_.SetProgress(0);
  // Only the image's bytes are compared, never the other half of a word they share.
  for (const TImageSegment& segment : image.Segments) {
    // Example: a segment of 3 bytes at 0x101 covers words 0x80 (its high byte only) and 0x81, so
    // firstWord is 0x80 and endWord is 0x82.
    const uint64_t firstWord = segment.Address / 2, endWord = (segment.End() + 1) / 2;
    result.Words += endWord - firstWord;
    for (uint64_t at = firstWord; at < endWord; at += kReadChunkWords) {
      flashWords.resize(std::min<uint64_t>(kReadChunkWords, endWord - at));
      if (!bus.ReadWords(static_cast<uint32_t>(at), flashWords,
                         ExpectedWords(segment, at, flashWords.size()))) {
        AddToProtocol("Verify FAILED: the flash could not be read back", clRed);
        return result;
      }
      uint64_t lastWord = UINT64_MAX;
      Overlay({segment}, at * 2, flashWords.size() * 2, [&](uint64_t offset, uint8_t value) {
        const uint16_t word = flashWords[offset / 2];
        const uint8_t flashByte = static_cast<uint8_t>(offset % 2 == 0 ? word : word >> 8);
        const uint64_t wordAddress = at + offset / 2;
        // lastWord stops the second byte of an already-counted word from counting it again.
        if (flashByte == value || wordAddress == lastWord) return;
        lastWord = wordAddress;
        if (result.DifferentWords++ == 0) {
          result.FirstDifference = static_cast<uint32_t>(wordAddress);
          AddToProtocol("Verify: first difference at word address 0x" +
                            Hex8(result.FirstDifference) + ": flash 0x" + text::IntToHex(word, 4),
                        clRed);
        }
      });
      done += flashWords.size() * 2;
      // total is at least 1, so an empty image does not divide by zero.
      run_.SetProgress(static_cast<int>(std::min<uint64_t>(done, total) * 100 / total));
      run_.ProcessMessages();
    }
  }
  result.Read = true;
  if (result.DifferentWords == 0) {
    AddToProtocol("Verify OK", clGreen);
  } else {
    AddToProtocol("Verify FAILED: " + std::to_string(result.DifferentWords) +
                      " words differ, the first at word address 0x" + Hex8(result.FirstDifference),
                  clRed);
  }
  return result;
}

// ---- Runs --------------------------------------------------------------------------

TNorRunResult TNorProgrammer::Run(const TNORFlashType& flash, const std::vector<std::string>& init,
                                  bool verify, const TNorJob& job) {
  TNorRunResult result;
  run_.ResetCancel();
  AddToProtocol(" ", clGreen);
  AddToProtocol("Programmer: S29GL512N_Flasher_WORD", clGreen);
  std::optional<TNORBus> bus;
  TNorGeometry geometry;
  // A failed open returns with Ran false. From here the order is image, erase, program, read
  // array, then optional verify.
  if (!OpenBus(flash, init, job, bus, geometry)) return result;
  result.Ran = true;
  result.Part = geometry.Name;
  result.Geometry = geometry;
  run_.SetProgress(0);

  const std::optional<TFlashImage> image = LoadImage(flash, job, geometry);
  bool ok = image.has_value();
  if (ok) {
    result.ImageBytes = image->Bytes();
    result.ImageSummary = image->Summary();
    ok = Erase(*bus, geometry, *image, result) && ProgramPages(*bus, *image, result);
  }
  // Read array is restored before the comparison reads the flash as data.
  if (ok) ok = bus->ResetToReadArray();
  result.Stopped = run_.Cancelled();
  if (ok && verify && !result.Stopped) {
    // Verified is set only when the comparison actually ran; a stopped run skips it.
    result.Verified = Compare(*bus, *image).Ok();
    ok = *result.Verified;
  }
  if (ok) {
    run_.SetProgress(100);
    if (result.Stopped) AddToProtocol("Stopped by user", clOrange);
    AddToProtocol("Programming done", clGray);
  }
  // A stopped run can reach "Programming done" but never counts as succeeded.
  result.Succeeded = ok && !result.Stopped;
  // The pins return to SAMPLE only on runs whose bus opened.
  pins_.Sample();
  return result;
}

TNorVerifyResult TNorProgrammer::Verify(const TNORFlashType& flash,
                                        const std::vector<std::string>& init, const TNorJob& job) {
  TNorVerifyResult result;
  run_.ResetCancel();
  std::optional<TNORBus> bus;
  TNorGeometry geometry;
  // A missing image is reported before the flash is touched; ReadImage is called only for its
  // error line.
  if (!IsRegularFile(flash.FileName)) {
    ReadImage(flash.FileName);  // says why
    return result;
  }
  if (OpenBus(flash, init, job, bus, geometry)) {
    if (const std::optional<TFlashImage> image = LoadImage(flash, job, geometry)) {
      result = Compare(*bus, *image);
    }
    pins_.Sample();
  }
  return result;
}

namespace {

// The bytes a read takes from `byteAddress` on (nothing asked: up to the end); nothing,
// with a red line, for a range beyond the flash.
std::optional<uint32_t> ReadLength(uint32_t byteAddress, std::optional<uint32_t> length,
                                   uint64_t size) {
  // Without a length the rest of the flash is read; an explicit length of 0 is accepted. Example:
  // size 0x1000 from 0xF00 reads 0x100 bytes, but from 0x1000 without a length the read is
  // refused.
  const uint64_t bytes = length.value_or(byteAddress < size ? size - byteAddress : 0);
  if (byteAddress + bytes > size || (!length && bytes == 0)) {
    AddToProtocol("Read range beyond the flash: 0x" + Hex8(byteAddress) + " + " +
                      std::to_string(bytes) + " bytes, the flash has " + std::to_string(size),
                  clRed);
    return std::nullopt;
  }
  return static_cast<uint32_t>(bytes);
}

}  // namespace

std::optional<uint32_t> TNorProgrammer::Read(const TNORFlashType& flash,
                                             const std::vector<std::string>& init,
                                             uint32_t byteAddress,
                                             std::optional<uint32_t> lengthAsked,
                                             const std::string& outPath, const TNorJob& job) {
  // A table type's range is checked before the flash is touched; a part that describes
  // itself has its size once it is identified.
  if (!job.Identify) {
    const std::optional<uint32_t> range =
        ReadLength(byteAddress, lengthAsked, static_cast<uint64_t>(std::max(flash.Size, 0)));
    if (!range) return std::nullopt;
    // The last word is the one holding the range's final byte.
    const uint64_t lastWord = (uint64_t{byteAddress} + *range - 1) / 2;
    if (*range > 0 && !AddressLinesReach(flash, static_cast<uint32_t>(lastWord)))
      return std::nullopt;
  }
  std::optional<TNORBus> bus;
  TNorGeometry geometry;
  run_.ResetCancel();
  if (!OpenBus(flash, init, job, bus, geometry)) return std::nullopt;
  // The range is checked again against the geometry's size; for an identify job this is the first
  // check.
  const std::optional<uint32_t> range = ReadLength(byteAddress, lengthAsked, geometry.Size);
  if (!range) {
    pins_.Sample();
    return std::nullopt;
  }
  const uint32_t length = *range;
  const uint32_t firstWord = byteAddress / 2;
  // Odd starts and ends round out to whole words. Example: 4 bytes from 3 read words 1..3 (bytes
  // 2..7), and skip 1 keeps bytes 3..6.
  const uint32_t endWord = (byteAddress + length + 1) / 2;
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(endWord - firstWord) * 2);
  std::vector<uint16_t> words;
  bool ok = true;
  run_.BeginPhase("read", length, TPhaseUnit::Bytes);
  run_.SetProgress(0);
  // Stops on a failed read or a cancel; a partial read is never written to the file.
  for (uint32_t at = firstWord; ok && at < endWord && !run_.Cancelled();) {
    words.resize(std::min<size_t>(kReadChunkWords, endWord - at));
    ok = bus->ReadWords(at, words);
    for (uint16_t w : words) {
      bytes.push_back(static_cast<uint8_t>(w));
      bytes.push_back(static_cast<uint8_t>(w >> 8));
    }
    at += static_cast<uint32_t>(words.size());
    run_.SetProgress(static_cast<int>(uint64_t{at - firstWord} * 100 / (endWord - firstWord)));
    run_.ProcessMessages();
  }
  pins_.Sample();
  if (!ok || run_.Cancelled()) {
    AddToProtocol(ok ? "Read stopped by user" : "Read FAILED: the flash could not be read",
                  ok ? clOrange : clRed);
    return std::nullopt;
  }
  // Starting at an odd address drops the low byte of the first word.
  const size_t skip = byteAddress % 2;
  try {
    WriteFileChecked(outPath, std::string(bytes.begin() + static_cast<ptrdiff_t>(skip),
                                          bytes.begin() + static_cast<ptrdiff_t>(skip + length)));
  } catch (const EPinloomError& e) {
    AddToProtocol(e.what(), clRed);
    return std::nullopt;
  }
  AddToProtocol("Read " + std::to_string(length) + " bytes from byte address 0x" +
                    Hex8(byteAddress) + " to " + outPath,
                clGreen);
  return length;
}

// In an identify job, success means the part described itself, so its CFI values are taken as
// agreeing. Otherwise the identification is read and compared without refusing on a mismatch, and
// CFI is still queried and checked against the table type.
TNorIdResult TNorProgrammer::Identify(const TNORFlashType& flash,
                                      const std::vector<std::string>& init, const TNorJob& job) {
  TNorIdResult result;
  if (job.Identify) {
    std::optional<TNORBus> bus;
    TNorGeometry geometry;
    result.Read = result.Matches = OpenDescribedBus(flash, init, job, bus, geometry);
    if (result.Read) {
      result.DeviceID = geometry.DeviceId;
      result.Part = geometry.Name;
      result.Geometry = geometry;
      result.CfiAnswered = result.CfiAgrees = true;
      result.CfiSize = geometry.Size;
      result.CfiWriteBuffer = geometry.WriteBufferBytes;
      for (const TNorRegion& r : geometry.Regions)
        result.CfiRegions.emplace_back(r.Sectors, r.SectorBytes);
    }
    pins_.Sample();
    return result;
  }
  if (!CheckPins(flash)) return result;
  SetBusIdle(flash, init);
  TNORBus bus(pins_, host_, flash, job.TckHz);
  const std::optional<uint32_t> id = bus.NORReadDeviceID();
  if (!id) {
    AddToProtocol("Identification failed: the adapter does not answer", clRed);
    return result;
  }
  result.Read = true;
  result.DeviceID = *id;
  result.Matches = Hex8(*id) == flash.DeviceID;
  AddToProtocol("DeviceID: 0x" + Hex8(*id), result.Matches ? clGreen : clRed);
  if (!result.Matches) AddToProtocol("Expected for " + flash.Name + ": 0x" + flash.DeviceID, clRed);
  if (const std::optional<TNorCfi> cfi = bus.ReadCFI()) {
    LogCfi(flash, *cfi, result);
  } else {
    Warn("CFI: the flash does not answer the query");
  }
  pins_.Sample();
  return result;
}

void TNorProgrammer::LogCfi(const TNORFlashType& flash, const TNorCfi& cfi, TNorIdResult& result) {
  result.CfiAnswered = true;
  result.CfiSize = cfi.SizeBytes;
  result.CfiWriteBuffer = cfi.WriteBufferBytes;
  std::string regions;
  for (const TNorEraseRegion& r : cfi.Regions) {
    result.CfiRegions.emplace_back(r.Sectors, r.SectorBytes);
    regions += ", " + std::to_string(r.Sectors) + " sectors of " + std::to_string(r.SectorBytes) +
               " bytes";
  }
  AddToProtocol("CFI: " + std::to_string(cfi.SizeBytes) + " bytes, write buffer " +
                    std::to_string(cfi.WriteBufferBytes) + " bytes" + regions,
                clGreen);
  // Agreement needs a single erase region that matches the type's sector count and size, together
  // with the same total size and write buffer.
  const bool uniform = cfi.Regions.size() == 1 &&
                       cfi.Regions[0].Sectors == static_cast<uint32_t>(flash.Sectors) &&
                       cfi.Regions[0].SectorBytes == static_cast<uint32_t>(flash.SectorSize);
  result.CfiAgrees = cfi.SizeBytes == static_cast<uint32_t>(flash.Size) &&
                     cfi.WriteBufferBytes == static_cast<uint32_t>(flash.PageSize) && uniform;
  if (!result.CfiAgrees) {
    Warn("CFI disagrees with " + flash.Name + ": it has " + std::to_string(flash.Size) +
         " bytes, a " + std::to_string(flash.PageSize) + "-byte write buffer and " +
         std::to_string(flash.Sectors) + " sectors of " + std::to_string(flash.SectorSize) +
         " bytes");
  }
}
