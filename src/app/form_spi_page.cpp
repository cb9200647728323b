// TForm1's SPI Flasher page: the flash type, the image dialog, the two SPI transfers and
// the "program" run, which reads the page's settings and hands them to the programmer.

#include <filesystem>

#include "app/uMain.h"
#include "platform/host.h"
#include "platform/paths.h"
#include "programmers/spi_programmer.h"

void TForm1::WireSpiHandlers() {
  bt_open_spi_file.OnClick = [this] { bt_open_spi_fileClick(); };
  bt_spi_flasher_program.OnClick = [this] { bt_spi_flasher_programClick(); };
}

void TForm1::combo_spi_flashChange() {
  ShowChoice(combo_spi_flash_adr, SpiStartSectors(combo_spi_flash.Text(), SPIFlash));
}

void TForm1::bt_open_spi_fileClick() {
  const auto path = host_.OpenFileDialog("Binary (*.bin)|*.bin", ProjectDirectory());
  if (!path || !FileExists(*path)) return;
  txt_spi_flasher_bin.SetText(std::filesystem::absolute(*path).lexically_normal().string());
}

bool TForm1::SPIWriteRead(uint8_t* buffer, int32_t count, int32_t sck, int32_t cs, int32_t mosi,
                          int32_t miso) {
  TSpiBus bus(PinSeam(), {sck, cs, mosi, miso});
  return count <= 0 || bus.WriteRead(buffer, static_cast<size_t>(count));
}

bool TForm1::SPIWriteOnly(const uint8_t* buffer, int32_t count, int32_t sck, int32_t cs,
                          int32_t mosi) {
  TSpiBus bus(PinSeam(), {sck, cs, mosi, -1});
  return count <= 0 || bus.WriteOnly(buffer, static_cast<size_t>(count));
}

TSpiSettings TForm1::SpiSettings() {
  // What the controls show at this moment, through the session's one builder.
  return SpiJobSettings(ControlPageSettings(), ItemVerifyAfterProgramming.Checked(),
                        ProjectFileName, session_.TckHz());
}

TSpiResult TForm1::RunSpiFlasher(TSpiRun run, uint32_t address, std::optional<uint32_t> length) {
  const TSpiSettings settings = SpiSettings();
  const TRunLock lock(*this, "SPI programming");
  return session_.RunSpi(settings, run, address, length);
}

void TForm1::bt_spi_flasher_programClick() {
  const TSpiResult result = RunSpiFlasher(TSpiRun::Program);
  ShowSpiPart(result);
  if (!result.ImageSummary.empty()) lbl_spi_image.SetCaption(result.ImageSummary);
}
