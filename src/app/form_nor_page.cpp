// The NOR Flash page: flash type table and the change handler that sets the page up
// for a type and bus mode; the image, the programming run and the page's other runs.

#include <algorithm>
#include <filesystem>

#include "app/uMain.h"
#include "platform/flash_catalogue.h"
#include "platform/host.h"
#include "platform/paths.h"

// Runs when the flash type or the bus mode changes, and is also called from FormCreate and
// ShowPageSettings. It refills the start-sector list for the chosen type and mode, then shows only
// the address and data pin lists that the part and bus width use. The lists past that count stay
// hidden but keep their contents.
void TForm1::combo_norflashChange() {
  const bool wordMode = combo_nor_flash_mode.Text() == "WORD";
  ShowChoice(combo_norflash_address, NorStartSectors(combo_norflash.Text(), wordMode, NORFlash));
  // The address lines of the part's byte mode (the highest not in word mode) and the data
  // lines of the bus width are shown.
  const TNorFlashPart* part = FindFlashPart(kNorFlashParts, combo_norflash.Text());
  // For example, a part with 26 byte-mode address lines shows lists 0 to 25 in BYTE mode and 0 to
  // 24 in WORD mode. A type with no entry in kNorFlashParts shows no address lists at all.
  const int addressLines = part == nullptr ? 0 : part->ByteModeAddressLines - (wordMode ? 1 : 0);
  for (int k = 0; k < 32; ++k) {
    combo_norflash_adr[k]->SetVisible(k < addressLines);
    lbl_adr[k]->SetVisible(k < addressLines);
  }
  // Only the exact text "WORD" selects the 16-bit bus; any other mode text gives 8 data lines.
  const int dataLines = wordMode ? 16 : 8;
  for (int k = 0; k < 16; ++k) {
    combo_norflash_data[k]->SetVisible(k < dataLines);
    lbl_norflash_data[k]->SetVisible(k < dataLines);
  }
}

// ---- Programming, verify, read and identification ----------------------------------

void TForm1::WireNorHandlers() {
  bt_norflash_open_bin.OnClick = [this] { bt_norflash_open_binClick(); };
  bt_norflash_programming.OnClick = [this] { bt_norflash_programmingClick(); };
}

void TForm1::bt_norflash_open_binClick() {
  const std::optional<std::string> chosen =
      host_.OpenFileDialog("Binary (*.bin)|*.bin", ProjectDirectory());
  if (!chosen || !FileExists(*chosen)) return;
  txt_norflash_binary.SetText(std::filesystem::absolute(*chosen).lexically_normal().string());
}

TNorPorts TForm1::NorPorts() const {
  return ControlPageSettings().NorPorts();
}

// Collects the pin indexes into NORFlash first; that alone is enough when no image is wanted.
// Otherwise the image path, resolved against the project file, is set at the selected start-sector
// index. The first step that fails returns false.
bool TForm1::PrepareNorFlash(bool withImage) {
  TNorProgrammer programmer(PinSeam(), RunControl(), host_);
  if (!programmer.CollectIndexes(NORFlash, NorPorts())) return false;
  if (!withImage) return true;
  const std::string path = ResolveAgainstFile(txt_norflash_binary.Text(), ProjectFileName);
  return programmer.SetImage(NORFlash, combo_norflash_address.ItemIndex(), path);
}

// Runs the programmer directly with the Init page's lines and the verify item. It does not go
// through the session and takes no run lock.
TNorRunResult TForm1::S29GL512N_Flasher_WORD() {
  return TNorProgrammer(PinSeam(), RunControl(), host_)
      .Run(NORFlash, MemoInit.Lines(), ItemVerifyAfterProgramming.Checked());
}

TNorSettings TForm1::NorSettings() {
  // What the controls show at this moment, through the session's one builder.
  return NorJobSettings(ControlPageSettings(), ItemVerifyAfterProgramming.Checked(),
                        ProjectFileName, session_.TckHz());
}

TNorRunResult TForm1::RunNorProgramming() {
  // Disables the locked commands for the length of the job. NORFlash then takes the flash state
  // the job returns, which the bus helpers below build their TNORBus from.
  const TRunLock lock(*this, "NOR programming");
  const TNorJobResult job = session_.RunNor(NorSettings(), TFlashJob::Program);
  NORFlash = job.Flash;
  return job.Program;
}

void TForm1::bt_norflash_programmingClick() {
  const TNorRunResult result = RunNorProgramming();
  if (!result.ImageSummary.empty()) lbl_nor_image.SetCaption(result.ImageSummary);
}

TNorVerifyResult TForm1::RunNorVerify() {
  const TRunLock lock(*this, "NOR verify");
  const TNorJobResult job = session_.RunNor(NorSettings(), TFlashJob::Verify);
  NORFlash = job.Flash;
  return job.Verify;
}

bool TForm1::RunNorRead(uint32_t byteAddress, std::optional<uint32_t> length,
                        const std::string& outPath) {
  const TRunLock lock(*this, "NOR read");
  // The settings are built from the controls; the read window (address, optional length, output
  // path) is added to them for this read only.
  TNorSettings settings = NorSettings();
  settings.ReadAddress = byteAddress;
  settings.ReadLength = length;
  settings.ReadPath = outPath;
  const TNorJobResult job = session_.RunNor(settings, TFlashJob::Read);
  NORFlash = job.Flash;
  return job.ReadOk;
}

TNorIdResult TForm1::RunNorIdentify() {
  const TRunLock lock(*this, "NOR identification");
  const TNorJobResult job = session_.RunNor(NorSettings(), TFlashJob::Identify);
  NORFlash = job.Flash;
  return job.Identify;
}

// Each of these bus helpers builds a fresh TNORBus over NORFlash. They therefore act on whatever
// pin indexes and flash state the last prepare or run left there.
bool TForm1::NORWriteCycles(std::span<const TNorCycle> cycles) {
  return TNORBus(PinSeam(), host_, NORFlash).NORWriteCycles(cycles);
}

bool TForm1::NORReadCycles(std::span<const uint32_t> addresses, std::span<uint16_t> words) {
  return TNORBus(PinSeam(), host_, NORFlash).NORReadCycles(addresses, words);
}

std::optional<uint32_t> TForm1::NORReadDeviceID() {
  return TNORBus(PinSeam(), host_, NORFlash).NORReadDeviceID();
}

// Waits no longer than the sector-erase maximum time before giving up.
bool TForm1::NORWaitToggle(uint32_t wordAddress) {
  return TNORBus(PinSeam(), host_, NORFlash)
      .NORWaitToggle(wordAddress, TNorFlashTimes::SectorEraseMax, "Toggle wait");
}

bool TForm1::NORSectorErase(uint32_t wordAddress) {
  return TNORBus(PinSeam(), host_, NORFlash).NORSectorErase(wordAddress);
}

bool TForm1::MySpansionWriteBuffer(uint32_t wordAddress, std::span<const uint16_t, 16> words,
                                   bool wait, bool reset) {
  return TNORBus(PinSeam(), host_, NORFlash).MySpansionWriteBuffer(wordAddress, words, wait, reset);
}
