// The Settings item "High-speed clock (H-series)" on an emulated FT2232H and FT2232C
// wired to the demo board.

#include <gtest/gtest.h>

#include <algorithm>

#include "jtag/backends/ftdi/ft2232_adapter.h"
#include "sim/mpsse/mpsse_emulator.h"
#include "sim/sim_board.h"
#include "support/app_fixture.h"

namespace {

// Each test gets a freshly loaded demo board and wires one emulated chip to it.
class HighSpeedClockTest : public AppFixture {
 protected:
  std::unique_ptr<TSimBoard> board = LoadSimBoard(DemoBoardPath());

  // The order matters: the backend is added before the drop-down lists devices, and the item is
  // checked before connecting so the connection uses it. A disabled device list shows the
  // connection was made, and detection must find the board's 3 devices.
  void ConnectAndDetect(TFtdiChip chip, bool highSpeed) {
    auto bus = std::make_unique<TEmulatedFtdiBus>();
    bus->AddChip(chip, "Dual RS232-HS", "FT5X7Q", 0x31400000, {board.get()});
    form.Adapter.Library().AddBackend(std::make_unique<TFt2232Adapter>(std::move(bus)));
    form.cb_FTDI_DeviceDropDown();
    if (highSpeed) form.ItemHighSpeedClockClick();
    form.Bt_ConnectClick();
    ASSERT_FALSE(form.cb_FTDI_Device.Enabled());
    form.cb_jtag_devices_oldDropDown();
    ASSERT_EQ(form.ScanEngine.Chain().DeviceCount, 3);
  }
  // Counts log entries whose message and colour both match exactly.
  size_t Count(const std::string& message, TColor colour) const {
    const auto log = LogEntries();
    return static_cast<size_t>(std::count(log.begin(), log.end(), std::make_pair(message, colour)));
  }
};

TEST_F(HighSpeedClockTest, AnHSeriesChipRunsThirtyMegahertzAndSaysSoAfterDetection) {
  ConnectAndDetect(TFtdiChip::FT2232H, true);
  EXPECT_TRUE(form.ItemHighSpeedClock.Checked());
  EXPECT_EQ(Count(" JTAG Frequency: 30000000Hz", clGreen), 1u);
  // The detection's own line keeps the 6 MHz formula; the real clock follows it.
  const auto log = LogMessages();
  // The high-speed line must come directly after the detection's 6 MHz line.
  const auto line = std::find(log.begin(), log.end(), " JTAG Frequency: 6000000");
  ASSERT_NE(line, log.end());
  ASSERT_NE(line + 1, log.end());
  EXPECT_EQ(*(line + 1), " High-speed clock: TCK 30000000 Hz");
}

TEST_F(HighSpeedClockTest, OnAnFT2232CTheItemSaysOnceThatItHasNoEffect) {
  ConnectAndDetect(TFtdiChip::FT2232C, true);
  EXPECT_EQ(
      Count("High-speed clock: no effect on Dual RS232-HS A (not an H-series chip)", clOrange), 1u);
  // On an FT2232C only the orange notice appears, and no gray TCK line.
  EXPECT_EQ(Count(" High-speed clock: TCK 6000000 Hz", clGray), 0u);
}

TEST_F(HighSpeedClockTest, UncheckedEveryChipKeepsTheSixMegahertzClock) {
  ConnectAndDetect(TFtdiChip::FT2232H, false);
  EXPECT_EQ(Count(" JTAG Frequency: 6000000Hz", clGreen), 1u);
  const auto log = LogMessages();
  // Unchecked, no log line mentions the high-speed clock at all.
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& m) { return m.find("High-speed") != m.npos; }),
            0);
}

}  // namespace
