// TForm1's SPI Flasher page.

#include "app/uMain.h"

void TForm1::combo_spi_flashChange() {
  combo_spi_flash_adr.Clear();
  SPIFlash.Valid = FillSPIFlashType(combo_spi_flash.Text(), SPIFlash);
  if (!SPIFlash.Valid) return;
  combo_spi_flash_adr.SetItems(StartSectorItems(SPIFlash.Sectors, SPIFlash.SectorSize));
  combo_spi_flash_adr.SetItemIndex(0);
}
