/*
 * Programs, verifies, reads and identifies an SPI flash through boundary-scan pins, with a
 * `TSpiBus` that `Prepare` builds anew for each run. `Prepare` checks the settings and connection,
 * finds the cells, enables the drivers with Extest and fixes `geometry_`. It takes the geometry
 * either from the chosen table type (checked against its IDCode) or from the JEDEC ID with SFDP,
 * falling back to the type table. The runs then load the image, switch to 4-byte addressing where
 * needed, and go through the phases. Erase uses a plan of the largest aligned erase units. Program
 * writes pages and skips those all 0xFF. Verify is a read with expectations. Each erase or page
 * write waits through `WaitWhileBusy`, which idles for the typical time and then polls the status.
 * Failures go to the protocol through `Fail`, and a user stop sets `result.Stopped`.
 */
#include "programmers/spi_programmer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "jtag/jtag_adapter.h"
#include "log/uProtocolWindow.h"
#include "platform/flash_catalogue.h"
#include "platform/host.h"
#include "platform/paths.h"
#include "platform/pinloom_error.h"
#include "platform/text_utils.h"
#include "programmers/flash_ids.h"
#include "programmers/init_script.h"
#include "programmers/pin_seam.h"
#include "programmers/run_control.h"

namespace {

// A wait on the flash gives up after the datasheet's maximum time and this much more.
constexpr double kTimeLimitMargin = 1.5;
// Length of an opcode, used to estimate how long the first status read takes to reach the flash.
constexpr uint64_t kCommandBits = 8;
// Fill for page bytes the image does not give, and the value of a page that needs no programming.
constexpr uint8_t kErased = 0xFF;

std::string Hex8(uint64_t value) {
  return text::IntToHex(value, 8);
}

std::string ByteList(const std::array<uint8_t, 4>& bytes) {
  std::string out;
  for (uint8_t b : bytes) out += (out.empty() ? "" : " ") + text::IntToHex(b, 2);
  return out;
}

std::string Seconds(double s) {
  char text[32];
  // Three significant digits: 0.0123 gives "0.0123 s", 2.5 gives "2.5 s".
  std::snprintf(text, sizeof text, "%.3g s", s);
  return text;
}

constexpr uint8_t kReadJedecId = 0x9F, kReadSfdp = 0x5A, kReadFlagStatus = 0x70,
                  kEnterFourByteMode = 0xB7, kExitFourByteMode = 0xE9, kFlagReady = 0x80;

// The table type as the programmer works with it: the sector erase (D8h), 3-byte
// addresses and the family's datasheet times.
TSpiGeometry TableGeometry(const TSPIFlashType& flash) {
  TSpiGeometry g;
  g.Name = flash.Name;
  g.Size = static_cast<uint32_t>(flash.Size);
  g.PageSize = static_cast<uint32_t>(flash.PageSize);
  // One erase size only, so `ErasePlan` makes one step per touched sector.
  g.Erases = {{static_cast<uint32_t>(flash.SectorSize), TSpiProgrammer::kSectorErase, 0, 3,
               TSpiFlashTimes::SectorEraseTypical, TSpiFlashTimes::SectorEraseMax}};
  g.PageProgramTypical = TSpiFlashTimes::PageProgramTypical;
  g.PageProgramMax = TSpiFlashTimes::PageProgramMax;
  return g;
}

std::string IdText(const uint8_t* id, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += (out.empty() ? "" : " ") + text::IntToHex(id[i], 2);
  return out;
}

// The image's format: the one chosen, else the one its name implies.
TImageFormat ImageFormat(const TSpiSettings& settings) {
  return settings.Format.value_or(FormatFromName(settings.ImageName));
}

// A raw image without an offset goes to the start sector; the other formats carry their
// own addresses.
bool ToStartSector(const TSpiSettings& settings) {
  return !settings.Offset && ImageFormat(settings) == TImageFormat::Raw;
}

}  // namespace

// ---- Steps every run shares ----

bool TSpiProgrammer::FindLines(const TSpiSettings& settings) {
  // Cleared first, so a failed lookup leaves no cells from a previous run. The search stops at the
  // first port without a cell.
  lines_ = {};
  const std::pair<const std::string*, int32_t*> outputs[] = {
      {&settings.Sck, &lines_.Sck}, {&settings.Cs, &lines_.Cs}, {&settings.Mosi, &lines_.Mosi}};
  for (const auto& [port, index] : outputs) {
    if (!pins_.OutputCell(*port, *index)) {
      host_.MessageBox("Output PinIndex not found for " + *port, TMsgKind::Warning);
      return false;
    }
  }
  if (!pins_.InputCell(settings.Miso, lines_.Miso)) {
    host_.MessageBox("Input PinIndex not found for " + settings.Miso, TMsgKind::Warning);
    return false;
  }
  return true;
}

std::optional<TSpiProgrammer::TImage> TSpiProgrammer::ExistingImage(const TSpiSettings& settings) {
  TImage image;
  image.Path = ResolveAgainstFile(settings.ImageName, settings.ProjectFileName);
  // No message here: `Prepare` just returns false.
  if (!ImageFileExists(image.Path)) return std::nullopt;
  return image;
}

bool TSpiProgrammer::Prepare(const TSpiSettings& settings, std::optional<TImage>* image,
                             TSpiResult& result) {
  // Otherwise a stop from the previous run would end this one at once.
  run_.ResetCancel();
  // Identify finds the part itself, so only the other runs need a valid table type.
  if (!settings.Identify && !settings.Flash.Valid) {
    host_.MessageBox("Flash type invalid!", TMsgKind::Warning);
    return false;
  }
  if (pins_.ChainPosition() < 0) {
    AddToProtocol(" Not connected to a JTAG device", clRed);
    return false;
  }
  // Only a raw image without an offset goes to a start sector; none selected is no
  // sector 0.
  const bool toStartSector = image != nullptr && ToStartSector(settings);
  if (toStartSector && settings.StartSector < 0) return Fail("no start sector selected");
  // In identify mode the sector is checked further down, once the identified size is known.
  if (toStartSector && !settings.Identify && settings.StartSector >= settings.Flash.Sectors) {
    return Fail("the " + settings.Flash.Name + " has no sector " +
                std::to_string(settings.StartSector));
  }
  if (!FindLines(settings)) return false;
  int32_t controls[4] = {-1, -1, -1, -1};
  const std::string* ports[4] = {&settings.Sck, &settings.Cs, &settings.Mosi, &settings.Miso};
  for (int k = 0; k < 4; ++k) {
    // A line without a control cell is driven (or read) as it is.
    if (!pins_.ControlCell(*ports[k], controls[k])) {
      AddToProtocol("DDR PinIndex not found for " + *ports[k], clOrange);
    }
  }
  if (image != nullptr) {
    *image = ExistingImage(settings);
    if (!*image) return false;
    result.ImagePath = (*image)->Path;
  }

  // Sample, then Extest, then the init script and the direction and idle values. The second Extest
  // puts them on the pins.
  if (pins_.Sample() != TSampleResult::Done) return Fail("the Sample action failed");
  if (!pins_.Extest()) return Fail("the Extest action failed");
  TInitScript(pins_, host_).Apply(settings.InitLines);
  // SCK, CS and MOSI become outputs and MISO an input.
  for (int k = 0; k < 3; ++k) pins_.SetControlCell(controls[k], true);
  pins_.SetControlCell(controls[3], false);
  pins_.SetCellValue(lines_.Cs, true);
  pins_.SetCellValue(lines_.Sck, false);
  // The drivers on with CS high and SCK low, before the first clock edge.
  if (!pins_.Extest()) return Fail("the Extest action failed");
  mode_ = settings.ScanMode;
  // Rebuilt each run, so the cycle count starts at zero.
  bus_.emplace(pins_, lines_, mode_);
  if (!settings.Identify) {
    // A table type is trusted for geometry and only its IDCode is checked.
    geometry_ = TableGeometry(settings.Flash);
    result.Part = geometry_.Name;
    result.Geometry = geometry_;
    return Identified(settings, result);
  }
  if (!IdentifiedPart(result)) return false;
  // With the geometry found, a start sector past the end of the flash is refused.
  if (toStartSector && StartAddress(settings) >= geometry_.Size) {
    return Fail("the " + geometry_.Name + " has no sector " + std::to_string(settings.StartSector));
  }
  return true;
}

bool TSpiProgrammer::ReadSfdp(uint32_t address, uint32_t count, std::vector<uint8_t>& bytes) {
  // 5Ah, a 3-byte address and eight dummy clocks, then the data.
  std::vector<uint8_t> buffer = {kReadSfdp, static_cast<uint8_t>(address >> 16),
                                 static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address),
                                 0x00};
  // Five header bytes, then `count` clocked-out zeros. For 8 bytes the transfer is 13 bytes long.
  buffer.resize(buffer.size() + count, 0x00);
  if (!Transfer(buffer, true)) return false;
  bytes.assign(buffer.begin() + 5, buffer.end());
  return true;
}

bool TSpiProgrammer::IdentifiedPart(TSpiResult& result) {
  std::vector<uint8_t> id = {kReadJedecId, 0x00, 0x00, 0x00};
  if (!Transfer(id, true)) return false;
  // Byte 0 is what MISO showed during the opcode.
  result.Identification = std::array<uint8_t, 4>{id[0], id[1], id[2], id[3]};
  const std::string idText = IdText(&id[1], 3);
  // All ones or all zeros after the opcode means MISO is stuck, not a flash answering.
  if ((id[1] == 0xFF && id[2] == 0xFF && id[3] == 0xFF) ||
      (id[1] == 0 && id[2] == 0 && id[3] == 0)) {
    AddToProtocol("JEDEC ID: " + idText, clRed);
    return Fail("no flash answers on these pins");
  }
  AddToProtocol("JEDEC ID: " + idText, clGreen);
  result.Part = SpiPartName(id[1], id[2], id[3]);
  try {
    std::optional<TSpiGeometry> sfdp = ReadSfdpGeometry(
        [this](uint32_t a, uint32_t n, std::vector<uint8_t>& b) { return ReadSfdp(a, n, b); });
    // The lambda's refusal was already logged by `Transfer`. A non-empty `Failure()` tells an
    // adapter failure from a flash without SFDP.
    if (!bus_->Failure().empty()) return false;
    if (sfdp) {
      geometry_ = std::move(*sfdp);
    } else {
      const TSpiFlashPart* part = nullptr;
      for (const TSpiFlashPart& p : kSpiFlashParts) {
        // The loop does not stop at a match, so the last matching entry wins.
        if (std::equal(std::begin(p.Jedec), std::end(p.Jedec), id.begin() + 1)) part = &p;
      }
      if (part == nullptr) {
        return Fail("the flash " + idText + " (" + result.Part +
                    ") answers no SFDP and is not in the type table");
      }
      TSPIFlashType flash;
      FillSPIFlashType(part->Name, flash);
      geometry_ = TableGeometry(flash);
      result.Part = part->Name;
      geometry_.Revision = "no SFDP, from the type table";
    }
  } catch (const EFlashDescriptionError& e) {
    return Fail(result.Part + ": " + e.what());
  }
  // The geometry is named after the JEDEC part, or after the table entry that matched.
  geometry_.Name = result.Part;
  result.Geometry = geometry_;
  AddToProtocol("Flash: " + result.Part + ", " + geometry_.Description(), clGreen);
  return true;
}

bool TSpiProgrammer::SetAddressMode(bool fourBytes) {
  // Parts addressed another way need no mode change.
  if (geometry_.Addressing != TSpiAddressing::EnterFourByteMode) return true;
  if (geometry_.WriteEnableBeforeModeChange && !Command(kWriteEnable, std::nullopt)) return false;
  return Command(fourBytes ? kEnterFourByteMode : kExitFourByteMode, std::nullopt);
}

uint32_t TSpiProgrammer::StartAddress(const TSpiSettings& settings) const {
  const std::vector<TSpiEraseType> erases = geometry_.UsableErases();
  // In identify mode a sector is the last of the usable erases. Otherwise it is the table's sector
  // size. For example, sector 3 of 65536 bytes starts at 0x30000. A negative sector counts as 0.
  const uint32_t unit = settings.Identify && !erases.empty()
                            ? erases.back().Size
                            : static_cast<uint32_t>(settings.Flash.SectorSize);
  return static_cast<uint32_t>(std::max(settings.StartSector, 0)) * unit;
}

std::vector<uint8_t> TSpiProgrammer::AddressedCommand(uint8_t opcode, uint32_t address) const {
  std::vector<uint8_t> command = {opcode};
  // Address bytes go out most significant first: opcode 0x03 at 0x012345 with 3 address bytes
  // gives 03 01 23 45.
  for (int k = geometry_.AddressBytes() - 1; k >= 0; --k) {
    command.push_back(static_cast<uint8_t>(address >> (8 * k)));
  }
  return command;
}

// Returns false so callers can write `return Fail(...)`.
bool TSpiProgrammer::Fail(const std::string& what) {
  AddToProtocol("SPI flash: " + what + "; run stopped", clRed);
  return false;
}

bool TSpiProgrammer::AdapterFailed() {
  return Fail("transfer failed, " + bus_->Failure());
}

bool TSpiProgrammer::Identified(const TSpiSettings& settings, TSpiResult& result) {
  std::vector<uint8_t> buffer = {kReadIdentification, 0x00, 0x00, 0x00};
  // The three bytes after the command are checked (for a scan recorder, too).
  std::array<uint8_t, 4> expected{}, mask{};
  // Only a 6-digit IDCode is checked. "EF4018" gives expected bytes 1 to 3 of EF, 40, 18 with full
  // masks.
  for (size_t k = 1; k < 4 && settings.Flash.IDCode.size() == 6; ++k) {
    mask[k] = 0xFF;
    expected[k] = static_cast<uint8_t>(
        std::strtoul(settings.Flash.IDCode.substr(2 * (k - 1), 2).c_str(), nullptr, 16));
  }
  // Goes straight to the bus so the expectation reaches a scan recorder.
  if (!bus_->WriteRead(buffer.data(), buffer.size(), {expected.data(), mask.data()})) {
    return AdapterFailed();
  }
  std::array<uint8_t, 4> received{};
  std::copy(buffer.begin(), buffer.end(), received.begin());
  result.Identification = received;
  // Byte 0 is what MISO showed while the command went out.
  bool same = settings.Flash.IDCode.size() == 6;
  for (size_t k = 1; k < 4 && same; ++k) {
    const std::string digits = settings.Flash.IDCode.substr(2 * (k - 1), 2);
    // Compared as text against the IDCode's digits upper-cased.
    same = text::IntToHex(received[k], 2) == text::UpperCase(digits);
  }
  if (!same) {
    AddToProtocol("Invalid IDCode: " + ByteList(received), clRed);
    host_.MessageBox("Invalid IDCode", TMsgKind::Warning);
    WarnIfBusy();
    return false;
  }
  AddToProtocol("IDCode: " + ByteList(received), clGreen);
  return true;
}

void TSpiProgrammer::WarnIfBusy() {
  // A flash in a write cycle (an erase of a run that was stopped goes on for up to its
  // maximum time) decodes nothing but the status read. A status of 0xFF is no flash
  // answering: MISO stuck high.
  std::vector<uint8_t> status = {kReadStatus, 0x00};
  // Stays silent when the status read fails, when the flash is idle, and when it reads 0xFF.
  if (!Transfer(status, true) || (status[1] & kWriteInProgress) == 0 || status[1] == 0xFF) return;
  AddToProtocol("The flash is busy (an erase may still be running): retry when it has finished",
                clOrange);
}

bool TSpiProgrammer::LoadRawImage(TImage& image, uint32_t start, TSpiResult& result) {
  // Bytes from `start` to the end of the flash, and 0 when `start` is past it. With 0x100000 bytes
  // and start 0xF0000, room is 65536.
  const uint64_t room = uint64_t{geometry_.Size} - std::min<uint64_t>(start, geometry_.Size);
  std::string bytes;
  try {
    // One byte more than fits tells a file too large without reading it all.
    bytes = ReadRegularFile(image.Path, room + 1);
  } catch (const EPinloomError& e) {
    return Fail(e.what());
  }
  const size_t got = bytes.size();
  if (got > room) {
    std::error_code error;
    // Only for the message. If the size cannot be read, the text says "more than" the room.
    const uintmax_t size = std::filesystem::file_size(image.Path, error);
    return Fail("the image has " +
                (error ? "more than " + std::to_string(room) : std::to_string(size)) +
                " bytes, the flash only " + std::to_string(room) + " from 0x" + Hex8(start));
  }
  image.Image.Path = image.Path;
  // An empty file adds no segment.
  if (got > 0)
    image.Image.Segments.push_back({start, std::vector<uint8_t>(bytes.begin(), bytes.end())});
  result.ImageBytes = got;
  return true;
}

bool TSpiProgrammer::LoadImage(TImage& image, const TSpiSettings& settings, TSpiResult& result) {
  const TImageFormat format = ImageFormat(settings);
  // An explicit offset overrides the start sector.
  const uint32_t start = settings.Offset.value_or(StartAddress(settings));
  if (format == TImageFormat::Raw && !LoadRawImage(image, start, result)) return false;
  if (format != TImageFormat::Raw) {
    try {
      // Other formats are bounded by the flash size.
      image.Image = ReadFlashImage(image.Path, format, start, {geometry_.Size});
    } catch (const EImageError& e) {
      return Fail(std::string("image refused: ") + e.what());
    }
    result.ImageBytes = image.Image.Bytes();
  }
  image.Image.Format = format;
  result.ImageSummary = image.Image.Summary();
  // A raw image's summary is logged only in identify mode.
  if (format != TImageFormat::Raw || settings.Identify) {
    AddToProtocol("Image: " + result.ImageSummary, clGray);
  }
  return true;
}

std::vector<TSpiProgrammer::TEraseStep> TSpiProgrammer::ErasePlan(const TFlashImage& image) const {
  const std::vector<TSpiEraseType> erases = geometry_.UsableErases();
  std::vector<TEraseStep> plan;
  if (erases.empty()) return plan;
  // The first usable erase is the unit the touched list is built in.
  const uint32_t unit = erases.front().Size;
  std::vector<uint32_t> touched;  // the smallest erase units the image has bytes in
  for (const TImageSegment& s : image.Segments) {
    // From the unit holding a segment's first byte up to its end. Only a repeat of the last entry
    // is dropped.
    for (uint64_t a = s.Address / unit * unit; a < s.End(); a += unit) {
      if (touched.empty() || touched.back() != a) touched.push_back(static_cast<uint32_t>(a));
    }
  }
  for (size_t i = 0; i < touched.size();) {
    const uint32_t at = touched[i];
    // Tries the erase types from the last one first. One fits when `at` is aligned to its size and
    // the touched entry `units - 1` further on is the unit at its last byte. A single unit always
    // fits, so `i` always advances. With 4 KiB units, a 64 KiB erase and 17 touched units from 0,
    // the plan is one 64 KiB step at 0 and one 4 KiB step at 0x10000.
    for (auto e = erases.rbegin(); e != erases.rend(); ++e) {
      const size_t units = e->Size / unit;
      if (at % e->Size == 0 && i + units <= touched.size() &&
          touched[i + units - 1] == at + (e->Size - unit)) {
        plan.push_back({at, *e});
        i += units;
        break;
      }
    }
  }
  return plan;
}

std::vector<uint32_t> TSpiProgrammer::PagesOf(const TFlashImage& image) const {
  const uint32_t page = geometry_.PageSize;
  std::vector<uint32_t> pages;
  for (const TImageSegment& s : image.Segments) {
    // Page-aligned start of every page holding a byte. With 256-byte pages, a segment 0x1F0..0x210
    // gives 0x100 and 0x200.
    for (uint64_t a = s.Address / page * page; a < s.End(); a += page) {
      if (pages.empty() || pages.back() != a) pages.push_back(static_cast<uint32_t>(a));
    }
  }
  return pages;
}

// ---- Transfers and waits ----

bool TSpiProgrammer::Transfer(std::vector<uint8_t>& buffer, bool answer) {
  // Commands whose answer nobody reads are streamed, unless every scan goes one by one.
  const bool ok = answer || mode_ == TSpiScanMode::OneScanAtATime
                      ? bus_->WriteRead(buffer.data(), buffer.size())
                      : bus_->WriteOnly(buffer.data(), buffer.size());
  // An answered transfer replaces the buffer in place, while a streamed one leaves it unchanged. A
  // refusal is logged here.
  return ok || AdapterFailed();
}

bool TSpiProgrammer::Command(uint8_t opcode, std::optional<uint32_t> address) {
  std::vector<uint8_t> buffer =
      address ? AddressedCommand(opcode, *address) : std::vector<uint8_t>{opcode};
  // Commands are never answered, so they stream except in one-scan-at-a-time mode.
  return Transfer(buffer, false);
}

bool TSpiProgrammer::AwaitWriteCycle(const TWriteCycle& cycle, uint32_t address, double tckHz,
                                     TSpiResult& result, int32_t& done) {
  switch (WaitWhileBusy(cycle, address, tckHz)) {
    case TWait::Ready:
      ++done;
      return true;
    case TWait::Stopped:
      // The flash finishes a cycle it has started on its own: it counts as done, so that
      // the counts say what the flash holds.
      ++done;
      result.Stopped = true;
      return true;
    case TWait::Failed:
      break;
  }
  return false;
}

TSpiProgrammer::TWait TSpiProgrammer::WaitWhileBusy(const TWriteCycle& cycle, uint32_t address,
                                                    double tckHz) {
  // `cycle.MaxSeconds` is handed to `TFlashWait` along with the pins.
  const TFlashWait wait(pins_, cycle.MaxSeconds);
  const uint64_t start = bus_->Cycles();
  const double limit = cycle.MaxSeconds * kTimeLimitMargin;
  // Without a clock rate, `kBaseClockHz` is assumed for the idle length and the timeout.
  if (tckHz <= 0) tckHz = kBaseClockHz;
  if (mode_ != TSpiScanMode::OneScanAtATime) {
    // The flash takes the status byte it sends when the command byte has gone out: the
    // first status read gets there when the operation typically ends.
    const double commandCycles =
        static_cast<double>(bus_->ScansPerBit() * kCommandBits * bus_->ScanCycles());
    // The typical time in TCK cycles, less the first status read's opcode. For a 0.045 s erase at
    // 1 MHz with 105-cycle scans: 45000 − 3 · 8 · 105 = 42480 idle cycles. A 0.0007 s page program
    // comes out negative, so there is no idle.
    const double idle = cycle.TypicalSeconds * tckHz - commandCycles;
    const bool ok = idle <= 0 || bus_->Idle(static_cast<uint64_t>(idle), [this] {
      // A stop during the idle ends it early. The poll below then reports `Stopped` unless the
      // flash is already ready.
      run_.ProcessMessages();
      return !run_.Cancelled();
    });
    if (!ok) {
      AdapterFailed();
      return TWait::Failed;
    }
  }
  const bool flag = geometry_.FlagStatusPolling;
  for (;;) {
    std::vector<uint8_t> status = {flag ? kReadFlagStatus : kReadStatus, 0x00};
    if (!Transfer(status, true)) return TWait::Failed;
    run_.ProcessMessages();
    // The flag status reports ready with its top bit set. The status register reports ready with
    // write-in-progress clear.
    if (flag ? (status[1] & kFlagReady) != 0 : (status[1] & kWriteInProgress) == 0) {
      return TWait::Ready;
    }
    // A stop is only taken when the flash is still busy.
    if (run_.Cancelled()) return TWait::Stopped;
    // Elapsed time comes from the cycles the bus counted, not from a clock. The limit is 1.5 times
    // the maximum.
    const double elapsed = static_cast<double>(bus_->Cycles() - start) / tckHz;
    if (elapsed > limit) {
      Fail(std::string(cycle.Name) + " at 0x" + Hex8(address) +
           " timed out: the flash was still busy after " + Seconds(elapsed) + " (at most " +
           Seconds(cycle.MaxSeconds) + ")");
      return TWait::Failed;
    }
  }
}

// ---- Erase, program, verify, read ----

bool TSpiProgrammer::Erase(const TSpiSettings& settings, const TImage& image, TSpiResult& result) {
  const std::vector<TEraseStep> plan = ErasePlan(image.Image);
  // The size of each erase is shown only when more than one size is usable.
  const bool sizes = geometry_.UsableErases().size() > 1;
  uint64_t bytes = 0;
  for (const TEraseStep& step : plan) bytes += step.Erase.Size;
  run_.BeginPhase("erase", bytes, TPhaseUnit::Bytes);
  for (size_t k = 0; k < plan.size(); ++k) {
    // An empty plan skips the loop, so there is no division by zero.
    run_.SetProgress(static_cast<int>(k * 100 / plan.size()));
    if (!Command(kWriteEnable, std::nullopt)) return false;
    const TEraseStep& step = plan[k];
    AddToProtocol("Erase Sector: 0x" + Hex8(step.Address) +
                      (sizes ? " (" + SizeText(step.Erase.Size) + ")" : ""),
                  clGray);
    // Every erase is write enable, then the opcode with the address, then the wait.
    // `SectorsErased` counts the finished steps.
    if (!Command(step.Erase.Opcode, step.Address)) return false;
    const TWriteCycle cycle{"Sector erase", step.Erase.TypicalSeconds, step.Erase.MaxSeconds};
    if (!AwaitWriteCycle(cycle, step.Address, settings.TckHz, result, result.SectorsErased)) {
      return false;
    }
    // Also a cancel that came in the messages processed after the status read that found
    // the sector erased.
    result.Stopped = result.Stopped || run_.Cancelled();
    if (result.Stopped) return true;
  }
  return true;
}

bool TSpiProgrammer::ProgramPages(const TSpiSettings& settings, const TImage& image,
                                  TSpiResult& result) {
  const size_t pageSize = geometry_.PageSize;
  const std::vector<uint32_t> pages = PagesOf(image.Image);
  const std::vector<TImageSegment>& segments = image.Image.Segments;
  const TWriteCycle cycle{"Page program", geometry_.PageProgramTypical, geometry_.PageProgramMax};
  size_t segment = 0;
  run_.BeginPhase("program", image.Image.Bytes(), TPhaseUnit::Bytes);
  for (size_t p = 0; p < pages.size(); ++p) {
    if (run_.Cancelled()) {
      result.Stopped = true;
      break;
    }
    run_.SetProgress(static_cast<int>(p * 100 / pages.size()));
    const uint32_t address = pages[p];
    AddToProtocol("Page Program: 0x" + Hex8(address) + " " + std::to_string(p + 1) + "/" +
                      std::to_string(pages.size()),
                  clGray);
    if (!Command(kWriteEnable, std::nullopt)) return false;
    std::vector<uint8_t> buffer = AddressedCommand(geometry_.ProgramOpcode, address);
    const size_t header = buffer.size();
    // Bytes the image does not give are filled with 0xFF.
    buffer.resize(header + pageSize, kErased);  // bytes the image does not give: 0xFF
    const uint64_t end = uint64_t{address} + pageSize;
    while (segment < segments.size() && segments[segment].End() <= address) ++segment;
    for (size_t s = segment; s < segments.size() && segments[s].Address < end; ++s) {
      const uint64_t from = std::max<uint64_t>(segments[s].Address, address);
      const uint64_t to = std::min<uint64_t>(segments[s].End(), end);
      // Copies the overlap of segment and page. For page 0x100 and a segment 0x1F0..0x210, 16
      // bytes land at page offset 0xF0.
      std::copy(segments[s].Bytes.begin() + static_cast<ptrdiff_t>(from - segments[s].Address),
                segments[s].Bytes.begin() + static_cast<ptrdiff_t>(to - segments[s].Address),
                buffer.begin() + static_cast<ptrdiff_t>(header + (from - address)));
    }
    // A page that would write only 0xFF is left as the erase left it.
    if (std::all_of(buffer.begin() + static_cast<ptrdiff_t>(header), buffer.end(),
                    [](uint8_t b) { return b == kErased; })) {
      AddToProtocol("Page skipped", clGray);
      ++result.PagesSkipped;
      continue;
    }
    // The page is streamed write-only in every scan mode.
    if (!bus_->WriteOnly(buffer.data(), buffer.size())) return AdapterFailed();
    if (!AwaitWriteCycle(cycle, address, settings.TckHz, result, result.PagesProgrammed)) {
      return false;
    }
    if (result.Stopped) return true;
  }
  return true;
}

bool TSpiProgrammer::ReadRange(uint32_t address, uint32_t length, std::vector<uint8_t>& data,
                               TSpiResult& result, const uint8_t* expected, uint64_t before,
                               uint64_t total) {
  data.clear();
  data.reserve(length);
  // With no total given, progress runs over this range alone. Verify passes the image's total and
  // the bytes done before.
  if (total == 0) total = length;
  for (uint32_t done = 0; done < length; done += kReadChunk) {
    if (run_.Cancelled()) {
      result.Stopped = true;
      // A stop is a normal return. `data` keeps the chunks already read.
      return true;
    }
    run_.SetProgress(static_cast<int>((before + done) * 100 / total));
    const uint32_t n = std::min(kReadChunk, length - done);
    const uint32_t at = address + done;
    std::vector<uint8_t> buffer = AddressedCommand(geometry_.ReadOpcode, at);
    const size_t header = buffer.size();
    buffer.resize(header + n, 0x00);
    if (expected != nullptr) {
      // A verify: the bytes after the command are the image's.
      std::vector<uint8_t> image(header, 0x00), mask(header, 0x00);
      image.insert(image.end(), expected + done, expected + done + n);
      mask.resize(header + n, 0xFF);
      if (!bus_->WriteRead(buffer.data(), buffer.size(), {image.data(), mask.data()})) {
        return AdapterFailed();
      }
    } else if (!Transfer(buffer, true)) {
      return false;
    }
    data.insert(data.end(), buffer.begin() + static_cast<ptrdiff_t>(header), buffer.end());
    run_.ProcessMessages();
  }
  return true;
}

bool TSpiProgrammer::VerifyImage(const TImage& image, TSpiResult& result) {
  TSpiVerifyResult verify;
  const uint64_t total = image.Image.Bytes();
  run_.BeginPhase("verify", total, TPhaseUnit::Bytes);
  uint64_t before = 0;
  // Only what the image holds: the gaps between its segments are not compared.
  for (const TImageSegment& segment : image.Image.Segments) {
    const auto start = static_cast<uint32_t>(segment.Address);
    AddToProtocol(
        "Verify: " + std::to_string(segment.Bytes.size()) + " bytes from 0x" + Hex8(start), clGray);
    std::vector<uint8_t> flash;
    if (!ReadRange(start, static_cast<uint32_t>(segment.Bytes.size()), flash, result,
                   segment.Bytes.data(), before, total)) {
      return false;
    }
    before += segment.Bytes.size();
    // A stopped verify sets no `result.Verify`. `Finish` still reports a failure, because the run
    // was stopped.
    if (result.Stopped) return true;
    for (size_t i = 0; i < flash.size(); ++i) {
      if (flash[i] == segment.Bytes[i]) continue;
      // Differences are counted over the bytes read. Only the first address is kept.
      if (verify.Differences == 0) verify.FirstDifference = start + static_cast<uint32_t>(i);
      ++verify.Differences;
    }
  }
  verify.Ok = verify.Differences == 0;
  result.Verify = verify;
  if (verify.Ok) {
    AddToProtocol("Verify OK", clGreen);
  } else {
    AddToProtocol("Verify failed: " + std::to_string(verify.Differences) +
                      " bytes differ, the first at 0x" + Hex8(verify.FirstDifference),
                  clRed);
  }
  return true;
}

// ---- The runs ----

void TSpiProgrammer::Finish(TSpiResult& result, bool completed) {
  // A run that did not complete keeps `result` as the failure left it.
  if (!completed) return;
  run_.SetProgress(100);
  if (result.Stopped) AddToProtocol("Stopped by user", clOrange);
  result.Ok = !result.Stopped && (!result.Verify || result.Verify->Ok);
}

TSpiResult TSpiProgrammer::Program(const TSpiSettings& settings) {
  TSpiResult result;
  std::optional<TImage> image;
  // `image` is set when `Prepare` succeeds, because `Prepare` fails without an existing image.
  if (!Prepare(settings, &image, result) || !LoadImage(*image, settings, result)) return result;
  run_.SetProgress(0);
  if (!SetAddressMode(true)) return result;
  bool completed = Erase(settings, *image, result) && ProgramPages(settings, *image, result);
  if (completed && settings.Verify && !result.Stopped) completed = VerifyImage(*image, result);
  // The exit runs first, so 4-byte mode is left even after a failed phase.
  completed = SetAddressMode(false) && completed;
  Finish(result, completed);
  return result;
}

TSpiResult TSpiProgrammer::Identify(const TSpiSettings& settings) {
  TSpiResult result;
  // Identify ends after `Prepare`: its result is whether the part was found.
  result.Ok = Prepare(settings, nullptr, result);
  return result;
}

TSpiResult TSpiProgrammer::Verify(const TSpiSettings& settings) {
  TSpiResult result;
  std::optional<TImage> image;
  if (!Prepare(settings, &image, result) || !LoadImage(*image, settings, result)) return result;
  run_.SetProgress(0);
  if (!SetAddressMode(true)) return result;
  const bool completed = VerifyImage(*image, result);
  // As in Program, the exit is attempted before `completed` is checked.
  Finish(result, SetAddressMode(false) && completed);
  return result;
}

TSpiResult TSpiProgrammer::Read(const TSpiSettings& settings, uint32_t address,
                                std::optional<uint32_t> lengthAsked) {
  TSpiResult result;
  if (!Prepare(settings, nullptr, result)) return result;
  // Without a length, the read runs to the end: 0x100000 bytes from 0xFFF00 gives 256.
  const uint32_t length =
      lengthAsked.value_or(address < geometry_.Size ? geometry_.Size - address : 0);
  // Added in 64 bits so the sum cannot wrap. An explicit zero length reads nothing and is allowed,
  // but a default that comes out zero is refused.
  if (uint64_t{address} + length > geometry_.Size || (!lengthAsked && length == 0)) {
    Fail("cannot read " + std::to_string(length) + " bytes from 0x" + Hex8(address) + ": the " +
         geometry_.Name + " has " + std::to_string(geometry_.Size) + " bytes");
    return result;
  }
  run_.SetProgress(0);
  AddToProtocol("Read: " + std::to_string(length) + " bytes from 0x" + Hex8(address), clGray);
  run_.BeginPhase("read", length, TPhaseUnit::Bytes);
  if (!SetAddressMode(true)) return result;
  const bool completed = ReadRange(address, length, result.Data, result);
  Finish(result, SetAddressMode(false) && completed);
  return result;
}
