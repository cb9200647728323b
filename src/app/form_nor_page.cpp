// The NOR Flash page: flash type table and the change handler that sets the page up
// for a type and bus mode; the image, the programming run and the page's other runs.

#include <algorithm>
#include <filesystem>

#include "app/uMain.h"
#include "platform/flash_catalogue.h"
#include "platform/host.h"
#include "platform/paths.h"

void TForm1::combo_norflashChange() {
  NORFlash.Valid = false;
  for (int k = 0; k < 32; ++k) {
    combo_norflash_adr[k]->SetVisible(false);
    lbl_adr[k]->SetVisible(false);
  }
  for (int k = 0; k < 16; ++k) {
    combo_norflash_data[k]->SetVisible(false);
    lbl_norflash_data[k]->SetVisible(false);
  }
  const bool wordMode = combo_nor_flash_mode.Text() == "WORD";
  if (const TNorFlashPart* part = FindFlashPart(kNorFlashParts, combo_norflash.Text())) {
    NORFlash.Valid = FillNORFlashType(part->Name, NORFlash);
    for (int k = 0; k < part->ByteModeAddressLines; ++k) {
      combo_norflash_adr[k]->SetVisible(true);
      lbl_adr[k]->SetVisible(true);
    }
    if (!wordMode) {
      NORFlash.AddressLines = part->ByteModeAddressLines;
      NORFlash.DataWidth = 8;
      NORFlash.WordMode = false;
    } else {
      const int highest = part->ByteModeAddressLines - 1;
      combo_norflash_adr[highest]->SetVisible(false);
      lbl_adr[highest]->SetVisible(false);
      NORFlash.AddressLines = part->WordModeAddressLines;
      NORFlash.DataWidth = 16;
      NORFlash.WordMode = true;
    }
  }
  const int dataLines = wordMode ? 16 : 8;
  for (int k = 0; k < dataLines; ++k) {
    combo_norflash_data[k]->SetVisible(true);
    lbl_norflash_data[k]->SetVisible(true);
  }
  combo_norflash_address.Clear();
  if (!NORFlash.Valid) return;
  combo_norflash_address.SetItems(StartSectorItems(NORFlash.Sectors, NORFlash.SectorSize));
  combo_norflash_address.SetItemIndex(0);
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
  TNorPorts ports;
  for (size_t k = 0; k < ports.Address.size(); ++k)
    ports.Address[k] = combo_norflash_adr[k]->Text();
  for (size_t k = 0; k < ports.Data.size(); ++k) ports.Data[k] = combo_norflash_data[k]->Text();
  ports.CE = combo_norflash_ce_q.Text();
  ports.OE = combo_norflash_oe_q.Text();
  ports.WE = combo_norflash_we_q.Text();
  ports.WP = combo_norflash_wp_q.Text();
  ports.RST = combo_norflash_rst_q.Text();
  ports.BYTE = combo_norflash_byte_q.Text();
  return ports;
}

bool TForm1::PrepareNorFlash(bool withImage) {
  TNorProgrammer programmer(PinSeam(), RunControl(), host_);
  if (!programmer.CollectIndexes(NORFlash, NorPorts())) return false;
  if (!withImage) return true;
  const std::string path = ResolveAgainstFile(txt_norflash_binary.Text(), ProjectFileName);
  return programmer.SetImage(NORFlash, combo_norflash_address.ItemIndex(), path);
}

TNorRunResult TForm1::S29GL512N_Flasher_WORD() {
  return TNorProgrammer(PinSeam(), RunControl(), host_)
      .Run(NORFlash, MemoInit.Lines(), ItemVerifyAfterProgramming.Checked());
}

TNorSettings TForm1::NorSettings() const {
  TNorSettings settings;
  settings.Flash = NORFlash;
  settings.Ports = NorPorts();
  settings.StartSector = combo_norflash_address.ItemIndex();  // -1: none selected
  settings.ImagePath = ResolveAgainstFile(txt_norflash_binary.Text(), ProjectFileName);
  settings.InitLines = MemoInit.Lines();
  settings.Verify = ItemVerifyAfterProgramming.Checked();
  settings.Identify = chk_nor_identify.Checked();
  settings.Format = SelectedFormat(combo_nor_image_format);
  // Without a type the bus mode still says how wide the bus is.
  if (settings.Identify) settings.Flash.WordMode = combo_nor_flash_mode.Text() == "WORD";
  return settings;
}

TNorRunResult TForm1::RunNorProgramming() {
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

bool TForm1::NORWriteCycles(std::span<const TNorCycle> cycles) {
  return TNORBus(PinSeam(), host_, NORFlash).NORWriteCycles(cycles);
}

bool TForm1::NORReadCycles(std::span<const uint32_t> addresses, std::span<uint16_t> words) {
  return TNORBus(PinSeam(), host_, NORFlash).NORReadCycles(addresses, words);
}

std::optional<uint32_t> TForm1::NORReadDeviceID() {
  return TNORBus(PinSeam(), host_, NORFlash).NORReadDeviceID();
}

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
