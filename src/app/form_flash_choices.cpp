// TForm1's additions to the SPI Flasher and NOR Flash pages: "Identify by SFDP" and
// "Identify by CFI" (the part's own description instead of the type list), the image
// format selectors, the identify buttons and the summary lines of the part and the
// image. The choices go into the job settings and the project like the system's.

#include <array>
#include <cmath>

#include "app/uMain.h"
#include "platform/text_utils.h"

namespace {

// The format selectors' items: the first leaves the format to the file's name.
struct TFormatItem {
  const char* Text;
  std::optional<TImageFormat> Format;
};
constexpr std::array<TFormatItem, 5> kFormatItems = {{
    {"format by file name", std::nullopt},
    {"raw binary", TImageFormat::Raw},
    {"Intel HEX", TImageFormat::IntelHex},
    {"S-record", TImageFormat::SRecord},
    {"ELF", TImageFormat::Elf},
}};

// The byte address of start sector `index` of `sectorBytes`, 0 when none is chosen.
uint64_t StartAddress(int index, int32_t sectorBytes) {
  return index > 0 && sectorBytes > 0 ? uint64_t(index) * uint64_t(sectorBytes) : 0;
}

}  // namespace

void TForm1::WireFlashChoiceHandlers() {
  for (TComboBox* list : {&combo_spi_image_format, &combo_nor_image_format}) {
    std::vector<std::string> items;
    for (const TFormatItem& item : kFormatItems) items.emplace_back(item.Text);
    list->SetItems(items);
    list->SetItemIndex(0);
  }
  bt_spi_identify.OnClick = [this] { bt_spi_identifyClick(); };
  bt_nor_identify.OnClick = [this] { bt_nor_identifyClick(); };
  for (TComboBox* list : {&combo_spi_image_format, &combo_spi_flash_adr}) {
    list->OnChange = [this] { ShowSpiImage(); };
  }
  for (TComboBox* list : {&combo_nor_image_format, &combo_norflash_address}) {
    list->OnChange = [this] { ShowNorImage(); };
  }
  txt_spi_flasher_bin.OnChange = [this] { ShowSpiImage(); };
  txt_norflash_binary.OnChange = [this] { ShowNorImage(); };
}

std::optional<TImageFormat> TForm1::SelectedFormat(const TComboBox& list) {
  const int index = list.ItemIndex();
  if (index < 0 || index >= static_cast<int>(kFormatItems.size())) return std::nullopt;
  return kFormatItems[static_cast<size_t>(index)].Format;
}

void TForm1::SelectFormat(TComboBox& list, std::optional<TImageFormat> format) {
  for (size_t k = 0; k < kFormatItems.size(); ++k) {
    if (kFormatItems[k].Format == format) list.SetItemIndex(static_cast<int>(k));
  }
}

void TForm1::ShowSpiImage() {
  // A raw image goes to the start sector (of the part's largest erase when it describes
  // itself, which the common parts have at 64 KiB as the type list does).
  const uint64_t offset = StartAddress(combo_spi_flash_adr.ItemIndex(),
                                       SPIFlash.Valid ? SPIFlash.SectorSize : 64 << 10);
  lbl_spi_image.SetCaption(session_.DescribeImage(txt_spi_flasher_bin.Text(),
                                                  SelectedFormat(combo_spi_image_format), offset));
}

void TForm1::ShowNorImage() {
  const uint64_t offset = StartAddress(combo_norflash_address.ItemIndex(), NORFlash.SectorSize);
  lbl_nor_image.SetCaption(session_.DescribeImage(txt_norflash_binary.Text(),
                                                  SelectedFormat(combo_nor_image_format), offset));
}

void TForm1::ShowSpiPart(const TSpiResult& result) {
  if (result.Geometry && !result.Part.empty()) {
    lbl_spi_part.SetCaption(result.Part + ", " + result.Geometry->Description());
  } else if (!result.Ok) {
    lbl_spi_part.SetCaption("not identified");
  }
}

void TForm1::ShowNorPart(const TNorIdResult& id) {
  if (id.Geometry) {
    lbl_nor_part.SetCaption(id.Part + ", " + id.Geometry->Description());
    // The address rows the part needs: a word address on a 16-bit bus takes one line less.
    int lines = static_cast<int>(std::ceil(std::log2(double(id.Geometry->Size))));
    if (combo_nor_flash_mode.Text() == "WORD") --lines;
    for (int k = 0; k < 32; ++k) {
      combo_norflash_adr[static_cast<size_t>(k)]->SetVisible(k < lines);
      lbl_adr[static_cast<size_t>(k)]->SetVisible(k < lines);
    }
  } else if (id.Read) {
    lbl_nor_part.SetCaption(combo_norflash.Text() + ", device ID 0x" +
                            text::IntToHex(id.DeviceID, 8) +
                            (id.Matches ? "" : ", not the type's ID"));
  } else {
    lbl_nor_part.SetCaption("not identified");
  }
}

void TForm1::bt_spi_identifyClick() {
  ShowSpiPart(RunSpiFlasher(TSpiRun::Identify));
}

void TForm1::bt_nor_identifyClick() {
  ShowNorPart(RunNorIdentify());
}
