#include "programmers/binary_counter.h"

#include <gtest/gtest.h>

#include "bscan/cell_list_fixture.h"

namespace {

const std::vector<TBScan_InstructionRegister> kInstructions{
    {"BYPASS", "1111", 15}, {"SAMPLE", "0010", 2}, {"EXTEST", "0000", 0}};

// Six counter pins P0..P5 at rows 0..5, each with its control cell at row 6 + k (safe
// 1), except P5, which has none; row 12 an input.
class BinaryCounterTest : public FormCellListFixture {
 protected:
  void SetUp() override {
    SetDatabase({{"Other", "01111111", 6}, {"Main", "02222223", 4}});
    Connect({Device(6, 0x01111111), Device(4, 0x02222223, 13)});
    form.DetectJTAGChain();
    form.cb_jtag_devices.SetItemIndex(1);
    Frm_BSDLFile->Instructions = kInstructions;
    Frm_BSDLFile->IRLength = 4;
    std::vector<TBScan_Cell> cells;
    for (int k = 0; k < 6; ++k) {
      cells.push_back(
          Cell(k, "P" + std::to_string(k), "OUTPUT3", "X", k < 5 ? std::to_string(6 + k) : ""));
    }
    for (int k = 0; k < 6; ++k) cells.push_back(Cell(6 + k, "*", "CONTROL", "1"));
    cells.push_back(Cell(12, "IN", "INPUT", "X"));
    SetCells(cells);
    for (int k = 0; k < 6; ++k) form.combo_bitcounter_bit[k]->SetItems({"P" + std::to_string(k)});
    for (int k = 0; k < 6; ++k) form.combo_bitcounter_bit[k]->SetItemIndex(0);
    form.txt_bitocunter_pause.SetText("0");
  }

  // The counter value a queued scan of the main device carries on P0..P5: the main
  // device is nearest TDO, so its cells lead the stream.
  static int DrivenValue(const TFakeChainAdapter::TScan& scan) {
    int value = 0;
    for (int k = 0; k < 6; ++k) value |= int{GetBit(scan.Data.data(), k)} << k;
    return value;
  }
};

TEST_F(BinaryCounterTest, DrivesTheValuesInOrderEightPerBatchAndClearsTheFlags) {
  std::vector<int> gauge;
  // The positions the gauge takes (its text changes too, with the job's phase).
  int shown = form.ProgressGauge.Position();
  form.ProgressGauge.Subscribe([&](TChange) {
    if (form.ProgressGauge.Position() != shown)
      gauge.push_back(shown = form.ProgressGauge.Position());
  });
  const size_t before = fake->Scans.size();
  form.bt_bitcounter_execute.Click();

  // Sample (4 scans) and Extest (1), then the 64 queued values.
  ASSERT_EQ(fake->Scans.size(), before + 5 + 64);
  for (int i = 0; i < 64; ++i) {
    const TFakeChainAdapter::TScan& scan = fake->Scans[before + 5 + static_cast<size_t>(i)];
    EXPECT_FALSE(scan.Read) << i;
    EXPECT_EQ(DrivenValue(scan), i) << i;
  }
  std::vector<size_t> batches;
  for (size_t end : fake->Executions) batches.push_back(end - before - 5);
  EXPECT_EQ(batches, (std::vector<size_t>{8, 16, 24, 32, 40, 48, 56, 64}));
  // The pins end at 63, with the five controlled drivers enabled (safe 1 -> 0).
  const std::vector<bool>& driven = fake->Devices[1].Driven;
  for (int k = 0; k < 6; ++k) EXPECT_TRUE(driven[static_cast<size_t>(k)]) << k;
  for (int k = 0; k < 5; ++k) EXPECT_FALSE(driven[static_cast<size_t>(6 + k)]) << k;
  EXPECT_FALSE(form.ItemBSDLCellsWriteOnly.Checked());
  EXPECT_FALSE(form.ItemBSDLCellsAddOnly.Checked());

  std::vector<int> expected{0};
  for (int i = 1; i < 64; ++i) {
    if (i * 100 / 64 != expected.back()) expected.push_back(i * 100 / 64);
  }
  expected.push_back(100);
  EXPECT_EQ(gauge, expected);
  const auto log = LogEntries();
  EXPECT_NE(std::find(log.begin(), log.end(),
                      std::make_pair(std::string("DDR PinIndex not found for P5"), clOrange)),
            log.end());
}

TEST_F(BinaryCounterTest, StopsBeforeAnyScanWithoutPositionOrOutputCell) {
  const size_t before = fake->Scans.size();
  form.cb_jtag_devices.SetItemIndex(-1);
  EXPECT_FALSE(form.RunBinaryCounter().Ran);
  EXPECT_EQ(LogMessages().back(), " Not connected to a JTAG device");

  form.cb_jtag_devices.SetItemIndex(1);
  form.combo_bitcounter_bit[3]->SetItems({"IN"});
  form.combo_bitcounter_bit[3]->SetItemIndex(0);
  EXPECT_FALSE(form.RunBinaryCounter().Ran);
  ASSERT_EQ(host.Messages.size(), 1u);
  EXPECT_EQ(host.Messages[0].Text, "Output PinIndex not found for IN");
  EXPECT_EQ(fake->Scans.size(), before);
}

TEST_F(BinaryCounterTest, PauseTextAndWaits) {
  for (const auto& [text, pause] : std::vector<std::pair<std::string, int32_t>>{
           {"0", 0}, {"25", 25}, {"-5", -5}, {"$10", 16}, {"abc", 100}, {"", 100}}) {
    EXPECT_EQ(TBinaryCounter::PauseFrom(text), pause) << text;
  }
  form.txt_bitocunter_pause.SetText("x");
  host.Calls.clear();
  const TCounterResult result = form.RunBinaryCounter();
  EXPECT_TRUE(result.Ran);
  EXPECT_EQ(result.Pause, 100);
  // Each of the 64 steps waits its 100 ms on the event loop.
  EXPECT_EQ(std::count(host.Calls.begin(), host.Calls.end(), "ProcessMessagesFor(101)"), 64);
}

}  // namespace

namespace {

TEST_F(BinaryCounterTest, TheRunLocksTheCommandsThatWouldDisturbItAndRestoresThemAfter) {
  form.BT_Sample.SetEnabled(true);
  form.bt_Extest.SetEnabled(false);  // the counter's Sample makes Extest available
  form.Bt_Connect.SetEnabled(true);
  form.txt_bitocunter_pause.SetText("1");
  int checked = 0;
  host.OnProcessMessages = [&] {
    EXPECT_EQ(form.ActiveRun(), "Binary counter");
    for (const TControl* locked : std::initializer_list<const TControl*>{
             &form.Bt_Connect, &form.BT_Sample, &form.bt_Extest, &form.bt_bitcounter_execute,
             &form.cb_jtag_devices, &form.Open1, &form.ItemBSDLCellsAddOnly}) {
      EXPECT_FALSE(locked->Enabled()) << locked->Name();
    }
    EXPECT_TRUE(form.bt_cancel.Enabled());
    ++checked;
  };
  EXPECT_TRUE(form.RunBinaryCounter().Ran);
  host.OnProcessMessages = nullptr;
  EXPECT_GT(checked, 0);
  EXPECT_EQ(form.ActiveRun(), "");
  EXPECT_TRUE(form.Bt_Connect.Enabled());
  EXPECT_TRUE(form.BT_Sample.Enabled());
  EXPECT_TRUE(form.bt_Extest.Enabled());
  EXPECT_TRUE(form.cb_jtag_devices.Enabled());
}

}  // namespace
