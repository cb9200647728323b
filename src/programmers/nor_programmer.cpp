#include "programmers/nor_programmer.h"

#include <algorithm>

#include "log/uProtocolWindow.h"
#include "platform/flash_catalogue.h"
#include "platform/host.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/pinloom_error.h"
#include "platform/text_utils.h"
#include "programmers/init_script.h"
#include "programmers/nor_bus.h"
#include "programmers/pin_seam.h"
#include "programmers/run_control.h"

namespace {

constexpr uint32_t kSectorWords = TNorFlashPart::kNorSectorSize / 2;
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
  return CollectIndexes(flash, ports) && SetImage(flash, startSector, imagePath);
}

bool TNorProgrammer::CollectIndexes(TNORFlashType& flash, const TNorPorts& ports) {
  if (!flash.Valid) {
    host_.MessageBox("Flash type invalid!", TMsgKind::Warning);
    return false;
  }
  if (pins_.ChainPosition() < 0) {
    AddToProtocol(" Not connected to a JTAG device", clRed);
    return false;
  }
  // Every list is looked up, shown or not, in the page's order; each lookup logs its
  // own line and a failed one gives -1.
  auto lookup = [](const std::string& port, auto finder) {
    int32_t index = -1;
    finder(port, index);
    return index;
  };
  auto output = [this](const std::string& p, int32_t& i) { return pins_.OutputCell(p, i); };
  auto input = [this](const std::string& p, int32_t& i) { return pins_.InputCell(p, i); };
  auto control = [this](const std::string& p, int32_t& i) { return pins_.ControlCell(p, i); };
  std::array<int32_t, 32> adrOut{}, adrDdr{};
  std::array<int32_t, 16> dataOut{}, dataIn{}, dataDdr{};
  for (size_t i = 0; i < 32; ++i) adrOut[i] = lookup(ports.Address[i], output);
  for (size_t i = 0; i < 32; ++i) adrDdr[i] = lookup(ports.Address[i], control);
  for (size_t j = 0; j < 16; ++j) dataOut[j] = lookup(ports.Data[j], output);
  for (size_t j = 0; j < 16; ++j) dataIn[j] = lookup(ports.Data[j], input);
  for (size_t j = 0; j < 16; ++j) dataDdr[j] = lookup(ports.Data[j], control);
  const std::array<const std::string*, 6> lines = {&ports.CE, &ports.OE,  &ports.WE,
                                                   &ports.WP, &ports.RST, &ports.BYTE};
  std::array<int32_t, 6> ctrlDdr{}, ctrlOut{};
  for (size_t c = 0; c < 6; ++c) ctrlDdr[c] = lookup(*lines[c], control);
  for (size_t c = 0; c < 6; ++c) ctrlOut[c] = lookup(*lines[c], output);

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
  if (!ImageFileExists(imagePath)) return false;
  flash.FileName = imagePath;
  flash.StartAddress = startSector * flash.SectorSize / (flash.WordMode ? 2 : 1);
  return true;
}

// ---- Steps of the run --------------------------------------------------------------

bool TNorProgrammer::RequireCell(int32_t index, const std::string& line,
                                 const std::string& message) {
  if (index != -1) return true;
  Warn(line);
  host_.MessageBox(message, TMsgKind::Warning);
  return false;
}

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
  if (std::any_of(std::begin(controls), std::end(controls),
                  [](auto& c) { return c.second == -1; })) {
    for (const auto& [name, value] : controls) {
      Warn(std::string("WARNING: ") + name + "=" + std::to_string(value));
    }
  }
  const std::pair<const char*, int32_t> required[] = {{"CE_Q_Index_OUT", flash.CE_Q_Index_OUT},
                                                      {"OE_Q_Index_OUT", flash.OE_Q_Index_OUT},
                                                      {"WE_Q_Index_OUT", flash.WE_Q_Index_OUT}};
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
  pins_.SetCellValue(flash.BYTE_Q_Index_OUT, flash.WordMode);
  pins_.Shift();
  if (flash.RST_Q_Index_OUT >= 0) {
    pins_.SetCellValue(flash.RST_Q_Index_OUT, false);
    pins_.Shift();
    pins_.SetCellValue(flash.RST_Q_Index_OUT, true);
    pins_.Shift();
  }
}

bool TNorProgrammer::CheckDeviceId(TNORBus& bus, const TNORFlashType& flash) {
  const std::optional<uint32_t> id = bus.NORReadDeviceID(DeviceIdValue(flash));
  if (!id) {
    AddToProtocol("Identification failed: the adapter does not answer", clRed);
    return false;
  }
  AddToProtocol("DeviceID: 0x" + Hex8(*id), clGreen);
  if (Hex8(*id) != flash.DeviceID) {
    const std::string text = "INVALID DEVICE ID! FlashID: 0x" + flash.DeviceID;
    AddToProtocol(text, clRed);
    host_.MessageBox(text, TMsgKind::Warning);
    return false;
  }
  return true;
}

bool TNorProgrammer::OpenBus(const TNORFlashType& flash, const std::vector<std::string>& init,
                             std::optional<TNORBus>& bus) {
  if (!CheckPins(flash)) return false;
  SetBusIdle(flash, init);
  bus.emplace(pins_, host_, flash);
  return CheckDeviceId(*bus, flash);
}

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

bool TNorProgrammer::ImageFits(const TNORFlashType& flash, uint64_t bytes) const {
  const uint64_t room = static_cast<uint64_t>(flash.Size) - uint64_t{StartWord(flash)} * 2;
  if (bytes <= room) return bytes == 0 || AddressLinesReach(flash, LastWord(flash, bytes));
  AddToProtocol("Image too large: " + std::to_string(bytes) + " bytes, the flash holds " +
                    std::to_string(room) + " bytes from the start sector on",
                clRed);
  return false;
}

uint32_t TNorProgrammer::LastWord(const TNORFlashType& flash, uint64_t bytes) const {
  return static_cast<uint32_t>(StartWord(flash) + (bytes + 1) / 2 - 1);
}

uint32_t TNorProgrammer::StartWord(const TNORFlashType& flash) const {
  const int64_t start = flash.StartAddress;
  return static_cast<uint32_t>(flash.WordMode ? start : start / 2);
}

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

bool TNorProgrammer::Erase(TNORBus& bus, uint32_t startWord, uint64_t words,
                           TNorRunResult& result) {
  const uint64_t sectors = (words + kSectorWords - 1) / kSectorWords;
  run_.BeginPhase("erase", sectors * kSectorWords * 2, TPhaseUnit::Bytes);
  for (uint64_t k = 0; k < sectors; ++k) {
    const auto address = static_cast<uint32_t>(startWord + k * kSectorWords);
    AddToProtocol("Erase Sector [Word Addr]: 0x" + Hex8(address), clGray);
    // A protected sector's erase ends at once without erasing: no sector erased.
    if (bus.SectorProtected(address).value_or(false)) {
      AddToProtocol(
          "Programming stopped: the sector at word address 0x" + Hex8(address) + " is protected",
          clRed);
      return false;
    }
    if (!bus.NORSectorErase(address)) {
      AddToProtocol(
          "Programming stopped: sector erase at word address 0x" + Hex8(address) + " failed",
          clRed);
      return false;
    }
    ++result.SectorsErased;
    run_.SetProgress(static_cast<int>((k + 1) * 100 / sectors));
    run_.ProcessMessages();
    if (run_.Cancelled()) {
      run_.SetPhaseDone(static_cast<uint64_t>(result.SectorsErased) * kSectorWords * 2);
      break;
    }
  }
  return true;
}

bool TNorProgrammer::ProgramPages(TNORBus& bus, uint32_t startWord,
                                  const std::vector<uint16_t>& image, TNorRunResult& result) {
  const size_t pages = (image.size() + kPageWords - 1) / kPageWords;
  run_.BeginPhase("program", image.size() * 2, TPhaseUnit::Bytes);
  size_t logged = 0;  // pages logged (and blank ones counted) so far
  std::vector<TNorPage> batch;
  std::vector<size_t> numbers;  // each batch page's number
  size_t p = 0;
  while (p < pages && !run_.Cancelled()) {
    batch.clear();
    numbers.clear();
    size_t next = p;
    for (; next < pages && batch.size() < kPagesPerBatch; ++next) {
      TNorPage page{static_cast<uint32_t>(startWord + next * kPageWords), {}};
      page.Words.fill(0xFFFF);
      const size_t first = next * kPageWords;
      std::copy_n(image.begin() + static_cast<ptrdiff_t>(first),
                  std::min<size_t>(kPageWords, image.size() - first), page.Words.begin());
      const bool blank =
          std::all_of(page.Words.begin(), page.Words.end(), [](uint16_t w) { return w == 0xFFFF; });
      if (next == logged) {
        AddToProtocol("Page Program [Word Addr]: 0x" + Hex8(page.WordAddress) + " " +
                          std::to_string(next + 1) + "/" + std::to_string(pages),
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
    const TNORBus::TPipelined sent = bus.ProgramPagesPipelined(batch);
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
    run_.SetProgress(static_cast<int>(p * 100 / pages));
  }
  if (run_.Cancelled()) {
    // The pages the stopped run's summary counts as written (blank ones skipped among them).
    const auto counted = static_cast<uint64_t>(result.PagesProgrammed + result.PagesSkipped);
    run_.SetPhaseDone(std::min<uint64_t>(counted * kPageWords * 2, image.size() * 2));
  }
  return true;
}

TNorVerifyResult TNorProgrammer::Compare(TNORBus& bus, uint32_t startWord,
                                         const std::vector<uint8_t>& bytes) {
  const std::vector<uint16_t> image = ImageWords(bytes);
  // The high byte of an odd image's last word is padding, no part of the image.
  auto mask = [&](size_t word) -> uint16_t {
    return 2 * word + 1 < bytes.size() ? 0xFFFF : 0x00FF;
  };
  TNorVerifyResult result;
  result.Words = image.size();
  std::vector<uint16_t> flashWords;
  run_.BeginPhase("verify", image.size() * 2, TPhaseUnit::Bytes);
  run_.SetProgress(0);
  for (size_t done = 0; done < image.size(); done += kReadChunkWords) {
    flashWords.resize(std::min(kReadChunkWords, image.size() - done));
    if (!bus.ReadWords(static_cast<uint32_t>(startWord + done), flashWords,
                       std::span(image).subspan(done, flashWords.size()))) {
      AddToProtocol("Verify FAILED: the flash could not be read back", clRed);
      return result;
    }
    for (size_t k = 0; k < flashWords.size(); ++k) {
      if (((flashWords[k] ^ image[done + k]) & mask(done + k)) == 0) continue;
      if (result.DifferentWords++ == 0) {
        result.FirstDifference = static_cast<uint32_t>(startWord + done + k);
        AddToProtocol("Verify: first difference at word address 0x" + Hex8(result.FirstDifference) +
                          ": flash 0x" + text::IntToHex(flashWords[k], 4) + ", image 0x" +
                          text::IntToHex(image[done + k], 4),
                      clRed);
      }
    }
    run_.SetProgress(static_cast<int>((done + flashWords.size()) * 100 / image.size()));
    run_.ProcessMessages();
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
                                  bool verify) {
  TNorRunResult result;
  run_.ResetCancel();
  AddToProtocol(" ", clGreen);
  AddToProtocol("Programmer: S29GL512N_Flasher_WORD", clGreen);
  std::optional<TNORBus> bus;
  if (!OpenBus(flash, init, bus)) return result;
  result.Ran = true;
  run_.SetProgress(0);

  const std::optional<std::vector<uint8_t>> bytes = ReadImage(flash.FileName);
  bool ok = bytes.has_value() && ImageFits(flash, bytes->size());
  const uint32_t startWord = StartWord(flash);
  if (ok) {
    result.ImageBytes = bytes->size();
    const std::vector<uint16_t> image = ImageWords(*bytes);
    ok = Erase(*bus, startWord, image.size(), result) &&
         ProgramPages(*bus, startWord, image, result);
  }
  if (ok) ok = bus->ResetToReadArray();
  result.Stopped = run_.Cancelled();
  if (ok && verify && !result.Stopped) {
    result.Verified = Compare(*bus, startWord, *bytes).Ok();
    ok = *result.Verified;
  }
  if (ok) {
    run_.SetProgress(100);
    if (result.Stopped) AddToProtocol("Stopped by user", clOrange);
    AddToProtocol("Programming done", clGray);
  }
  result.Succeeded = ok && !result.Stopped;
  pins_.Sample();
  return result;
}

TNorVerifyResult TNorProgrammer::Verify(const TNORFlashType& flash,
                                        const std::vector<std::string>& init) {
  TNorVerifyResult result;
  run_.ResetCancel();
  std::optional<TNORBus> bus;
  const std::optional<std::vector<uint8_t>> bytes = ReadImage(flash.FileName);
  if (bytes && ImageFits(flash, bytes->size()) && OpenBus(flash, init, bus)) {
    result = Compare(*bus, StartWord(flash), *bytes);
    pins_.Sample();
  }
  return result;
}

bool TNorProgrammer::Read(const TNORFlashType& flash, const std::vector<std::string>& init,
                          uint32_t byteAddress, uint32_t length, const std::string& outPath) {
  if (uint64_t{byteAddress} + length > static_cast<uint64_t>(flash.Size)) {
    AddToProtocol("Read range beyond the flash: 0x" + Hex8(byteAddress) + " + " +
                      std::to_string(length) + " bytes, the flash has " +
                      std::to_string(flash.Size),
                  clRed);
    return false;
  }
  if (length > 0 && !AddressLinesReach(flash, (byteAddress + length - 1) / 2)) return false;
  std::optional<TNORBus> bus;
  run_.ResetCancel();
  if (!OpenBus(flash, init, bus)) return false;
  const uint32_t firstWord = byteAddress / 2;
  const uint32_t endWord = (byteAddress + length + 1) / 2;
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(endWord - firstWord) * 2);
  std::vector<uint16_t> words;
  bool ok = true;
  run_.BeginPhase("read", length, TPhaseUnit::Bytes);
  run_.SetProgress(0);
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
    return false;
  }
  const size_t skip = byteAddress % 2;
  try {
    WriteFileChecked(outPath, std::string(bytes.begin() + static_cast<ptrdiff_t>(skip),
                                          bytes.begin() + static_cast<ptrdiff_t>(skip + length)));
  } catch (const EPinloomError& e) {
    AddToProtocol(e.what(), clRed);
    return false;
  }
  AddToProtocol("Read " + std::to_string(length) + " bytes from byte address 0x" +
                    Hex8(byteAddress) + " to " + outPath,
                clGreen);
  return true;
}

TNorIdResult TNorProgrammer::Identify(const TNORFlashType& flash,
                                      const std::vector<std::string>& init) {
  TNorIdResult result;
  if (!CheckPins(flash)) return result;
  SetBusIdle(flash, init);
  TNORBus bus(pins_, host_, flash);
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
