// The main window's named methods that only hand over to the session's subsystems:
// called by nothing in the program, each still does its work on the demo board.

#include <gtest/gtest.h>

#include "programmers/nor_fixture.h"
#include "programmers/spi_flasher_fixture.h"

namespace {

using FormSpiDelegationTest = SpiFlasherFixture;

TEST_F(FormSpiDelegationTest, TheTwoSpiTransfersReachTheFlash) {
  // The identification run leaves the device in EXTEST with the flash's lines driven.
  ASSERT_TRUE(form.RunSpiFlasher(TForm1::TSpiRun::Identify).Ok);
  int32_t sck = -1, cs = -1, mosi = -1, miso = -1;
  ASSERT_TRUE(form.GetBitIndexOutput("SPI_SCK", sck));
  ASSERT_TRUE(form.GetBitIndexOutput("SPI_CS", cs));
  ASSERT_TRUE(form.GetBitIndexOutput("SPI_MOSI", mosi));
  ASSERT_TRUE(form.GetBitIndexInput("SPI_MISO", miso));

  uint8_t id[4] = {TSpiProgrammer::kReadIdentification, 0, 0, 0};
  ASSERT_TRUE(form.SPIWriteRead(id, 4, sck, cs, mosi, miso));
  EXPECT_EQ((std::vector<uint8_t>{id[1], id[2], id[3]}), (std::vector<uint8_t>{0x20, 0x71, 0x15}));

  // Write enable, sent write-only, shows in the status register's WEL bit.
  const uint8_t enable = TSpiProgrammer::kWriteEnable;
  ASSERT_TRUE(form.SPIWriteOnly(&enable, 1, sck, cs, mosi));
  uint8_t status[2] = {TSpiProgrammer::kReadStatus, 0};
  ASSERT_TRUE(form.SPIWriteRead(status, 2, sck, cs, mosi, miso));
  EXPECT_EQ(status[1] & 0x02, 0x02);
}

// The gauge shows the job's outcome until the next job: green with what was done, red
// with the reason; a wrong identification names both IDs and the lines to check.
TEST_F(FormSpiDelegationTest, TheGaugeShowsTheOutcomeOfTheLastJob) {
  UseImage(RandomBytes(600));
  form.bt_spi_flasher_programClick();
  EXPECT_EQ(form.ProgressGauge.Result(), TGaugeResult::Ok);
  EXPECT_EQ(form.ProgressGauge.Text().rfind("SPI program: 600 bytes, not verified, ", 0), 0u)
      << form.ProgressGauge.Text();

  SelectPort(form.combo_spi_flasher_miso, "TIN0");  // a pin the flash does not drive
  EXPECT_FALSE(form.RunSpiFlasher(TForm1::TSpiRun::Identify).Ok);
  EXPECT_EQ(form.ProgressGauge.Result(), TGaugeResult::Failed);
  const std::string text = form.ProgressGauge.Text();
  EXPECT_EQ(text.rfind("SPI identification failed: expected 20 71 15 (M25PX16), read ", 0), 0u)
      << text;
  EXPECT_NE(text.find("check the MISO and CS wiring"), std::string::npos) << text;
}

using FormNorDelegationTest = NorBoardFixture;

TEST_F(FormNorDelegationTest, TheBusMethodsAndTheProgrammingRunWorkOnThePreparedFlash) {
  constexpr uint32_t kSectorWords = 64u << 10;
  const std::vector<uint8_t> image = Image(100);
  SetImage(image, 1);
  ASSERT_TRUE(form.PrepareNorFlash(true));
  TNorProgrammer(form.PinSeam(), form.RunControl(), host).SetBusIdle(form.NORFlash, {});
  EXPECT_EQ(form.NORReadDeviceID(), std::optional<uint32_t>(0x007E2101u));

  // A write-buffer page into sector 2, read back through the read cycles.
  std::array<uint16_t, 16> page{};
  for (size_t k = 0; k < page.size(); ++k) page[k] = static_cast<uint16_t>(0x1200 + k);
  ASSERT_TRUE(form.MySpansionWriteBuffer(2 * kSectorWords, page, true, false));
  std::array<uint32_t, 16> addresses{};
  for (size_t k = 0; k < addresses.size(); ++k) addresses[k] = 2 * kSectorWords + k;
  std::array<uint16_t, 16> words{};
  ASSERT_TRUE(form.NORReadCycles(addresses, words));
  EXPECT_EQ(words, page);
  // A word program by its four cycles, then the toggle wait.
  const std::vector<TNorCycle> program = {
      {0x555, 0xAAAA}, {0x2AA, 0x5555}, {0x555, 0xA0A0}, {2 * kSectorWords + 16, 0x0042}};
  ASSERT_TRUE(form.NORWriteCycles(program));
  EXPECT_TRUE(form.NORWaitToggle(2 * kSectorWords + 16));
  EXPECT_EQ(Flash(4 * kSectorWords + 32, 2), (std::vector<uint8_t>{0x42, 0x00}));
  // The sector erase leaves the sector blank.
  ASSERT_TRUE(form.NORSectorErase(2 * kSectorWords));
  EXPECT_EQ(Flash(4 * kSectorWords, 64), std::vector<uint8_t>(64, 0xFF));

  // The programming run on the prepared flash puts the image at sector 1.
  const TNorRunResult run = form.S29GL512N_Flasher_WORD();
  EXPECT_TRUE(run.Succeeded);
  EXPECT_EQ(Flash(2 * kSectorWords, image.size()), image);
}

using FormScanDelegationTest = DemoBoardFixture;

TEST_F(FormScanDelegationTest, RawScansAndTheCaptureReachTheChainAndTheList) {
  // BYPASS in every device of the chain: all ones through the whole instruction path.
  uint32_t irBits = 0;
  for (int32_t k = 0; k < form.ScanEngine.Chain().DeviceCount; ++k) {
    irBits += form.ScanEngine.Chain().Devices[static_cast<size_t>(k)].IRLen;
  }
  std::fill_n(form.ScanEngine.WriteArea(), 8, uint8_t{0xFF});
  EXPECT_EQ(form.ShiftIR(irBits), FTC_SUCCESS);
  EXPECT_EQ(form.ShiftDR(static_cast<uint32_t>(form.ScanEngine.Chain().DeviceCount)), FTC_SUCCESS);

  // A cell load, then its capture written into the list.
  form.BScan().SetSelectedInstruction(form.FindInstruction("SAMPLE"));
  ASSERT_TRUE(form.LoadAndShift(true));
  ASSERT_TRUE(form.LoadAndShift(false));
  form.UpdateCellsFromCapture(false);
  EXPECT_TRUE(Frm_BSDLFile->CellList().HasValue(0));
}

TEST_F(FormScanDelegationTest, ThePinAndScanMethodsActOnTheChosenDevice) {
  int32_t out = -1, in = -1, control = -1;
  ASSERT_TRUE(form.GetBitIndexOutput("TOUT0", out));
  ASSERT_TRUE(form.GetBitIndexInput("TIN0", in));
  ASSERT_TRUE(form.GetBitIndexDDR("TOUT0", control));
  EXPECT_EQ(form.CellIndexFromPort("TOUT0"), form.Session().Pins().CellIndexFromPort("TOUT0"));
  EXPECT_NE(form.CellIndexFromPort("TOUT0"), -1);
  // The output driven through its cells reaches the looped-back input.
  for (bool level : {true, false}) {
    form.BT_SampleClick();
    ASSERT_TRUE(form.SetCellValue(out, level));
    ASSERT_TRUE(form.SetControlCell(control, true));
    form.bt_ExtestClick();
    EXPECT_EQ(board->NetLevel("MCU.TIN0"), level);
  }

  // The microcontroller's IDCODE (opcode 1) by the raw scans at its position, then the
  // same data scan again from the scan settings.
  const auto readId = [&] {
    uint32_t id = 0;
    for (int b = 3; b >= 0; --b) id = (id << 8) | form.ScanEngine.ReadArea()[b];
    return id;
  };
  std::fill_n(form.ScanEngine.WriteArea(), 8, uint8_t{0});
  form.ScanEngine.WriteArea()[0] = 1;
  ASSERT_EQ(form.ScanIR(1, form.ScanEngine.Chain().Devices[1].IRLen), FTC_SUCCESS);
  ASSERT_EQ(form.ScanDR(1, 32), FTC_SUCCESS);
  EXPECT_EQ(readId(), 0x4F80156Bu);
  std::fill_n(form.ScanEngine.ReadArea(), 4, uint8_t{0});
  form.ScanEngine.SetSettings({false, 32, 4});
  ASSERT_TRUE(form.ShiftCurrentData());
  EXPECT_EQ(readId(), 0x4F80156Bu);
}

}  // namespace
