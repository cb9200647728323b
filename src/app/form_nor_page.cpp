// The NOR Flash page: flash type table and the change handler that sets the page up
// for a type and bus mode.

#include "app/uMain.h"
#include "platform/flash_catalogue.h"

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
