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
#include "programmers/init_script.h"
#include "programmers/pin_seam.h"
#include "programmers/run_control.h"

namespace {

// A wait on the flash gives up after the datasheet's maximum time and this much more.
constexpr double kTimeLimitMargin = 1.5;
constexpr uint64_t kCommandBits = 8;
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
  std::snprintf(text, sizeof text, "%.3g s", s);
  return text;
}

// Pages and sectors: ceiling of a byte count over a unit.
uint64_t Units(uint64_t bytes, int32_t unit) {
  return unit > 0 ? (bytes + static_cast<uint64_t>(unit) - 1) / static_cast<uint64_t>(unit) : 0;
}

// An opcode and a 24-bit address, most significant byte first (higher bits dropped).
std::vector<uint8_t> AddressedCommand(uint8_t opcode, uint32_t address) {
  return {opcode, static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8),
          static_cast<uint8_t>(address)};
}

uint32_t StartAddress(const TSpiSettings& settings) {
  return static_cast<uint32_t>(settings.StartSector) *
         static_cast<uint32_t>(settings.Flash.SectorSize);
}

}  // namespace

// ---- Steps every run shares ----

bool TSpiProgrammer::FindLines(const TSpiSettings& settings) {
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
  if (!ImageFileExists(image.Path)) return std::nullopt;
  return image;
}

bool TSpiProgrammer::Prepare(const TSpiSettings& settings, std::optional<TImage>* image,
                             TSpiResult& result) {
  run_.ResetCancel();
  if (!settings.Flash.Valid) {
    host_.MessageBox("Flash type invalid!", TMsgKind::Warning);
    return false;
  }
  if (pins_.ChainPosition() < 0) {
    AddToProtocol(" Not connected to a JTAG device", clRed);
    return false;
  }
  // Only the runs on an image go to a start sector; none selected is no sector 0.
  if (image != nullptr && settings.StartSector < 0) return Fail("no start sector selected");
  if (image != nullptr && settings.StartSector >= settings.Flash.Sectors) {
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

  if (pins_.Sample() != TSampleResult::Done) return Fail("the Sample action failed");
  if (!pins_.Extest()) return Fail("the Extest action failed");
  TInitScript(pins_, host_).Apply(settings.InitLines);
  for (int k = 0; k < 3; ++k) pins_.SetControlCell(controls[k], true);
  pins_.SetControlCell(controls[3], false);
  pins_.SetCellValue(lines_.Cs, true);
  pins_.SetCellValue(lines_.Sck, false);
  // The drivers on with CS high and SCK low, before the first clock edge.
  if (!pins_.Extest()) return Fail("the Extest action failed");
  mode_ = settings.ScanMode;
  bus_.emplace(pins_, lines_, mode_);
  return Identified(settings, result);
}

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
  for (size_t k = 1; k < 4 && settings.Flash.IDCode.size() == 6; ++k) {
    mask[k] = 0xFF;
    expected[k] = static_cast<uint8_t>(
        std::strtoul(settings.Flash.IDCode.substr(2 * (k - 1), 2).c_str(), nullptr, 16));
  }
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
  if (!Transfer(status, true) || (status[1] & kWriteInProgress) == 0 || status[1] == 0xFF) return;
  AddToProtocol("The flash is busy (an erase may still be running): retry when it has finished",
                clOrange);
}

bool TSpiProgrammer::LoadImage(TImage& image, const TSpiSettings& settings, TSpiResult& result) {
  const uint64_t room = static_cast<uint64_t>(settings.Flash.Size) - StartAddress(settings);
  std::string bytes;
  try {
    // One byte more than fits tells a file too large without reading it all.
    bytes = ReadRegularFile(image.Path, room + 1);
  } catch (const EPinloomError& e) {
    return Fail(e.what());
  }
  image.Bytes.assign(bytes.begin(), bytes.end());
  const size_t got = image.Bytes.size();
  if (got > room) {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(image.Path, error);
    return Fail("the image has " +
                (error ? "more than " + std::to_string(room) : std::to_string(size)) +
                " bytes, the flash only " + std::to_string(room) + " from 0x" +
                Hex8(StartAddress(settings)));
  }
  result.ImageBytes = got;
  return true;
}

// ---- Transfers and waits ----

bool TSpiProgrammer::Transfer(std::vector<uint8_t>& buffer, bool answer) {
  // Commands whose answer nobody reads are streamed, unless every scan goes one by one.
  const bool ok = answer || mode_ == TSpiScanMode::OneScanAtATime
                      ? bus_->WriteRead(buffer.data(), buffer.size())
                      : bus_->WriteOnly(buffer.data(), buffer.size());
  return ok || AdapterFailed();
}

bool TSpiProgrammer::Command(uint8_t opcode, std::optional<uint32_t> address) {
  std::vector<uint8_t> buffer =
      address ? AddressedCommand(opcode, *address) : std::vector<uint8_t>{opcode};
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
  const TFlashWait wait(pins_, cycle.MaxSeconds);
  const uint64_t start = bus_->Cycles();
  const double limit = cycle.MaxSeconds * kTimeLimitMargin;
  if (tckHz <= 0) tckHz = kBaseClockHz;
  if (mode_ != TSpiScanMode::OneScanAtATime) {
    // The flash takes the status byte it sends when the command byte has gone out: the
    // first status read gets there when the operation typically ends.
    const double commandCycles =
        static_cast<double>(bus_->ScansPerBit() * kCommandBits * bus_->ScanCycles());
    const double idle = cycle.TypicalSeconds * tckHz - commandCycles;
    const bool ok = idle <= 0 || bus_->Idle(static_cast<uint64_t>(idle), [this] {
      run_.ProcessMessages();
      return !run_.Cancelled();
    });
    if (!ok) {
      AdapterFailed();
      return TWait::Failed;
    }
  }
  for (;;) {
    std::vector<uint8_t> status = {kReadStatus, 0x00};
    if (!Transfer(status, true)) return TWait::Failed;
    run_.ProcessMessages();
    if ((status[1] & kWriteInProgress) == 0) return TWait::Ready;
    if (run_.Cancelled()) return TWait::Stopped;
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
  const uint64_t sectors = Units(image.Bytes.size(), settings.Flash.SectorSize);
  run_.BeginPhase("erase", sectors * static_cast<uint64_t>(settings.Flash.SectorSize),
                  TPhaseUnit::Bytes);
  for (uint64_t k = 0; k < sectors; ++k) {
    run_.SetProgress(static_cast<int>(k * 100 / sectors));
    if (!Command(kWriteEnable, std::nullopt)) return false;
    const uint32_t address =
        (static_cast<uint32_t>(settings.StartSector) + static_cast<uint32_t>(k)) *
        static_cast<uint32_t>(settings.Flash.SectorSize);
    AddToProtocol("Erase Sector: 0x" + Hex8(address), clGray);
    if (!Command(kSectorErase, address)) return false;
    if (!AwaitWriteCycle(kSectorEraseCycle, address, settings.TckHz, result,
                         result.SectorsErased)) {
      return false;
    }
    // Also a cancel that came in the messages processed after the status read that found
    // the sector erased.
    result.Stopped = result.Stopped || run_.Cancelled();
    if (result.Stopped) {
      run_.SetPhaseDone(static_cast<uint64_t>(result.SectorsErased) *
                        static_cast<uint64_t>(settings.Flash.SectorSize));
      return true;
    }
  }
  return true;
}

bool TSpiProgrammer::ProgramPages(const TSpiSettings& settings, const TImage& image,
                                  TSpiResult& result) {
  const auto pageSize = static_cast<size_t>(settings.Flash.PageSize);
  const uint64_t pages = Units(image.Bytes.size(), settings.Flash.PageSize);
  run_.BeginPhase("program", image.Bytes.size(), TPhaseUnit::Bytes);
  // The pages a stopped run's summary counts as written, the one in flight among them.
  const auto stopAtCountedPages = [&] {
    result.Stopped = true;
    const auto counted = static_cast<uint64_t>(result.PagesProgrammed + result.PagesSkipped);
    run_.SetPhaseDone(std::min<uint64_t>(counted * pageSize, image.Bytes.size()));
  };
  for (uint64_t p = 0; p < pages; ++p) {
    if (run_.Cancelled()) {
      stopAtCountedPages();
      break;
    }
    run_.SetProgress(static_cast<int>(p * 100 / pages));
    const uint32_t address = StartAddress(settings) + static_cast<uint32_t>(p * pageSize);
    AddToProtocol("Page Program: 0x" + Hex8(address) + " " + std::to_string(p + 1) + "/" +
                      std::to_string(pages),
                  clGray);
    if (!Command(kWriteEnable, std::nullopt)) return false;
    std::vector<uint8_t> buffer = AddressedCommand(kPageProgram, address);
    const size_t from = static_cast<size_t>(p) * pageSize;
    const size_t to = std::min(from + pageSize, image.Bytes.size());
    buffer.insert(buffer.end(), image.Bytes.begin() + static_cast<ptrdiff_t>(from),
                  image.Bytes.begin() + static_cast<ptrdiff_t>(to));
    buffer.resize(4 + pageSize, kErased);  // past the end of the file: 0xFF
    if (std::all_of(buffer.begin() + 4, buffer.end(), [](uint8_t b) { return b == kErased; })) {
      AddToProtocol("Page skipped", clGray);
      ++result.PagesSkipped;
      continue;
    }
    if (!bus_->WriteOnly(buffer.data(), buffer.size())) return AdapterFailed();
    if (!AwaitWriteCycle(kPageProgramCycle, address, settings.TckHz, result,
                         result.PagesProgrammed)) {
      return false;
    }
    if (result.Stopped) {
      stopAtCountedPages();
      return true;
    }
  }
  return true;
}

bool TSpiProgrammer::ReadRange(uint32_t address, uint32_t length, std::vector<uint8_t>& data,
                               TSpiResult& result, const uint8_t* expected) {
  data.clear();
  data.reserve(length);
  for (uint32_t done = 0; done < length; done += kReadChunk) {
    if (run_.Cancelled()) {
      result.Stopped = true;
      return true;
    }
    run_.SetProgress(static_cast<int>(uint64_t{done} * 100 / length));
    const uint32_t n = std::min(kReadChunk, length - done);
    const uint32_t at = address + done;
    std::vector<uint8_t> buffer = AddressedCommand(kRead, at);
    buffer.resize(4 + n, 0x00);
    if (expected != nullptr) {
      // A verify: the bytes after the command are the image's.
      std::vector<uint8_t> image(4, 0x00), mask(4, 0x00);
      image.insert(image.end(), expected + done, expected + done + n);
      mask.resize(4 + n, 0xFF);
      if (!bus_->WriteRead(buffer.data(), buffer.size(), {image.data(), mask.data()})) {
        return AdapterFailed();
      }
    } else if (!Transfer(buffer, true)) {
      return false;
    }
    data.insert(data.end(), buffer.begin() + 4, buffer.end());
    run_.ProcessMessages();
  }
  return true;
}

bool TSpiProgrammer::VerifyImage(const TSpiSettings& settings, const TImage& image,
                                 TSpiResult& result) {
  const uint32_t start = StartAddress(settings);
  AddToProtocol("Verify: " + std::to_string(image.Bytes.size()) + " bytes from 0x" + Hex8(start),
                clGray);
  run_.BeginPhase("verify", image.Bytes.size(), TPhaseUnit::Bytes);
  std::vector<uint8_t> flash;
  if (!ReadRange(start, static_cast<uint32_t>(image.Bytes.size()), flash, result,
                 image.Bytes.data())) {
    return false;
  }
  if (result.Stopped) return true;
  TSpiVerifyResult verify;
  for (size_t i = 0; i < flash.size(); ++i) {
    if (flash[i] == image.Bytes[i]) continue;
    if (verify.Differences == 0) verify.FirstDifference = start + static_cast<uint32_t>(i);
    ++verify.Differences;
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
  if (!completed) return;
  run_.SetProgress(100);
  if (result.Stopped) AddToProtocol("Stopped by user", clOrange);
  result.Ok = !result.Stopped && (!result.Verify || result.Verify->Ok);
}

TSpiResult TSpiProgrammer::Program(const TSpiSettings& settings) {
  TSpiResult result;
  std::optional<TImage> image;
  if (!Prepare(settings, &image, result) || !LoadImage(*image, settings, result)) return result;
  run_.SetProgress(0);
  bool completed = Erase(settings, *image, result) && ProgramPages(settings, *image, result);
  if (completed && settings.Verify && !result.Stopped) {
    completed = VerifyImage(settings, *image, result);
  }
  Finish(result, completed);
  return result;
}

TSpiResult TSpiProgrammer::Identify(const TSpiSettings& settings) {
  TSpiResult result;
  result.Ok = Prepare(settings, nullptr, result);
  return result;
}

TSpiResult TSpiProgrammer::Verify(const TSpiSettings& settings) {
  TSpiResult result;
  std::optional<TImage> image;
  if (!Prepare(settings, &image, result) || !LoadImage(*image, settings, result)) return result;
  run_.SetProgress(0);
  Finish(result, VerifyImage(settings, *image, result));
  return result;
}

TSpiResult TSpiProgrammer::Read(const TSpiSettings& settings, uint32_t address, uint32_t length) {
  TSpiResult result;
  if (!Prepare(settings, nullptr, result)) return result;
  if (uint64_t{address} + length > static_cast<uint64_t>(settings.Flash.Size)) {
    Fail("cannot read " + std::to_string(length) + " bytes from 0x" + Hex8(address) + ": the " +
         settings.Flash.Name + " has " + std::to_string(settings.Flash.Size) + " bytes");
    return result;
  }
  run_.SetProgress(0);
  AddToProtocol("Read: " + std::to_string(length) + " bytes from 0x" + Hex8(address), clGray);
  run_.BeginPhase("read", length, TPhaseUnit::Bytes);
  Finish(result, ReadRange(address, length, result.Data, result));
  return result;
}
