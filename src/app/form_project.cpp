// TForm1's project files: File > open > project file, File > save > project file and
// File > save > current project file, and the copying between the controls and the
// project settings.

#include <exception>
#include <filesystem>

#include "app/uMain.h"
#include "bsdl/uBSDLFileInterpreter.h"
#include "log/uProtocolWindow.h"
#include "platform/host.h"
#include "platform/paths.h"
#include "platform/pinloom_error.h"
#include "platform/text_utils.h"
#include "platform/version_info.h"
#include "project/project_paths.h"

namespace {

constexpr const char* kProjectFilter = "BSC Project (*.bsc_prj)|*.bsc_prj";
constexpr const char* kProjectExtension = ".bsc_prj";

// The binary-counter and SPI lists: the first item equal to the value with case
// counting; without one the list keeps its selection. True when an item matched.
bool SelectExactMatch(TComboBox& list, const std::string& value) {
  const int item = list.IndexOf(value);
  if (item >= 0) list.SetItemIndex(item);
  return item >= 0;
}

// The NOR lists: the first item equal to the value without regard to case; without one
// the list has no selection.
void SelectItemLookup(TComboBox& list, const std::string& value) {
  int found = -1;
  for (int i = 0; i < list.Count() && found < 0; ++i) {
    if (text::SameText(list.Items()[static_cast<size_t>(i)], value)) found = i;
  }
  list.SetItemIndex(found);
}

}  // namespace

void TForm1::WireProjectHandlers() {
  Menuopenprojectfile.OnClick = [this] { MenuopenprojectfileClick(); };
  saveprojectfile.OnClick = [this] { saveprojectfileClick(); };
  currentprojectfile1.OnClick = [this] { currentprojectfile1Click(); };
}

void TForm1::SetProjectFileName(const std::string& path) {
  // Status-bar panel 2 follows the session (SessionChanged).
  session_.SetProjectFileName(path);
}

TProjectSettings TForm1::ProjectSettings() const {
  TProjectSettings s;
  s.Version = GetAppVersion();
  s.BSDLFile = session_.BsdlFileName();
  for (size_t k = 0; k < s.CounterBits.size(); ++k)
    s.CounterBits[k] = combo_bitcounter_bit[k]->Text();
  s.CounterPause = txt_bitocunter_pause.Text();
  s.SPIFlash = combo_spi_flash.Text();
  s.SPIPins = {combo_spi_flasher_sck.Text(), combo_spi_flasher_mosi.Text(),
               combo_spi_flasher_miso.Text(), combo_spi_flasher_cs.Text()};
  s.SPIStartAddressIndex = combo_spi_flash_adr.ItemIndex();
  s.SPIFileName = txt_spi_flasher_bin.Text();
  s.FastSpi = ItemFastSpiClocking.Checked();
  s.NORFlash = combo_norflash.Text();
  s.NORFlashMode = combo_nor_flash_mode.Text();
  s.NORFileName = txt_norflash_binary.Text();
  s.NORAddress = combo_norflash_address.Text();
  for (size_t k = 0; k < s.NORAddressPins.size(); ++k)
    s.NORAddressPins[k] = combo_norflash_adr[k]->Text();
  for (size_t k = 0; k < s.NORDataPins.size(); ++k)
    s.NORDataPins[k] = combo_norflash_data[k]->Text();
  s.NORControlPins = {combo_norflash_ce_q.Text(),  combo_norflash_oe_q.Text(),
                      combo_norflash_we_q.Text(),  combo_norflash_wp_q.Text(),
                      combo_norflash_rst_q.Text(), combo_norflash_byte_q.Text()};
  s.InitLines = MemoInit.Lines();
  s.SPIIdentify = chk_spi_identify.Checked();
  const std::optional<TImageFormat> spiFormat = SelectedFormat(combo_spi_image_format);
  s.SPIImageFormat = spiFormat ? FormatName(*spiFormat) : "";
  s.NORIdentify = chk_nor_identify.Checked();
  const std::optional<TImageFormat> norFormat = SelectedFormat(combo_nor_image_format);
  s.NORImageFormat = norFormat ? FormatName(*norFormat) : "";
  s.ConnNetlist = txt_conntest_netlist.Text();
  s.ConnConstraintsFile = txt_conntest_constraints.Text();
  s.ConnConstraints = session_.Settings().ConnTest.Constraints;
  return s;
}

void TForm1::RestoreProjectSettings(const TProjectSettings& s) {
  // The session has loaded the BSDL file first: that refilled every pin list and
  // preselected the defaults.
  chk_spi_identify.SetChecked(s.SPIIdentify);
  SelectFormat(combo_spi_image_format, ParseFormatName(s.SPIImageFormat));
  chk_nor_identify.SetChecked(s.NORIdentify);
  SelectFormat(combo_nor_image_format, ParseFormatName(s.NORImageFormat));
  for (size_t k = 0; k < s.CounterBits.size(); ++k) {
    SelectExactMatch(*combo_bitcounter_bit[k], s.CounterBits[k]);
  }
  txt_bitocunter_pause.SetText(s.CounterPause);

  if (SelectExactMatch(combo_spi_flash, s.SPIFlash)) combo_spi_flashChange();
  TComboBox* spiPins[] = {&combo_spi_flasher_sck, &combo_spi_flasher_mosi, &combo_spi_flasher_miso,
                          &combo_spi_flasher_cs};
  for (size_t k = 0; k < s.SPIPins.size(); ++k) SelectExactMatch(*spiPins[k], s.SPIPins[k]);
  combo_spi_flash_adr.SetItemIndex(s.SPIStartAddressIndex);
  txt_spi_flasher_bin.SetText(s.SPIFileName);
  ItemFastSpiClocking.SetChecked(s.FastSpi);
  txt_norflash_binary.SetText(s.NORFileName);

  SelectItemLookup(combo_norflash, s.NORFlash);
  SelectItemLookup(combo_nor_flash_mode, s.NORFlashMode);
  combo_norflashChange();
  SelectItemLookup(combo_norflash_address, s.NORAddress);
  for (size_t k = 0; k < s.NORAddressPins.size(); ++k) {
    SelectItemLookup(*combo_norflash_adr[k], s.NORAddressPins[k]);
  }
  for (size_t k = 0; k < s.NORDataPins.size(); ++k) {
    SelectItemLookup(*combo_norflash_data[k], s.NORDataPins[k]);
  }
  TComboBox* controlPins[] = {&combo_norflash_ce_q, &combo_norflash_oe_q,  &combo_norflash_we_q,
                              &combo_norflash_wp_q, &combo_norflash_rst_q, &combo_norflash_byte_q};
  for (size_t k = 0; k < s.NORControlPins.size(); ++k) {
    SelectItemLookup(*controlPins[k], s.NORControlPins[k]);
  }
  MemoInit.SetLines(s.InitLines);
  ShowSpiImage();
  ShowNorImage();
  ShowConnTestSettings();
}

TForm1::TProjectLoad TForm1::LoadProjectFile(const std::string& path) {
  TProjectSettings read;
  loadingProject_ = true;
  const TProjectLoad result = session_.OpenProject(path, &read);
  loadingProject_ = false;
  // The pages show what the project restored.
  if (result == TProjectLoad::Loaded) RestoreProjectSettings(read);
  return result;
}

void TForm1::MenuopenprojectfileClick() {
  SetProjectFileName("");
  if (const auto path = host_.OpenFileDialog(kProjectFilter, ProgramDirectory())) {
    LoadProjectFile(*path);
  }
}

bool TForm1::SaveProjectFile(const std::string& path) {
  return session_.SaveProject(path, ProjectSettings());
}

void TForm1::saveprojectfileClick() {
  std::optional<std::string> path =
      host_.SaveFileDialog(kProjectFilter, kProjectExtension, ProjectDirectory());
  if (!path) return;
  if (!std::filesystem::path(*path).has_extension()) *path += kProjectExtension;
  SaveProjectFile(*path);
}

void TForm1::currentprojectfile1Click() {
  SaveProjectFile(ProjectFileName);
}
