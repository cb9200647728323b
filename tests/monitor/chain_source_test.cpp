// The pins of the whole demo chain through the chain's source: every device with a BSDL
// file on the board under the chain's names, one data scan per refresh, and a pin one
// device drives in EXTEST read by another device's input, as the simulated nets are.

#include "monitor/chain_source.h"

#include <gtest/gtest.h>

#include "monitor/pin_monitor.h"
#include "support/demo_chain.h"
#include "support/demo_session.h"

namespace {

constexpr int32_t kCpld = kDemoCpld, kMcu = kDemoMcu, kIox = kDemoIox;

class ChainSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(demo_.Ready());
    ASSERT_TRUE(GiveDemoChainItsFiles(Session()));
    Session().SetPinScope(TPinScope::WholeChain);
    board_ = Session().PinBoard();
  }

  TSession& Session() { return demo_.Session(); }
  TPinStateSource& Source() { return Session().PinSource(); }

  // A device of the board by position, and a pin of it by port.
  TDevicePins& Device(int32_t position) {
    TDevicePins* device = board_.AtPosition(position);
    EXPECT_NE(device, nullptr) << position;
    return *device;
  }
  size_t Pin(int32_t position, const char* port) {
    const int32_t pin = Device(position).Find(port);
    EXPECT_GE(pin, 0) << port;
    return static_cast<size_t>(pin);
  }
  TPinState State(int32_t position, const char* port) {
    return Device(position).State(Pin(position, port));
  }
  const TPinCells& Cells(int32_t position, const char* port) {
    return Device(position).Pins()[Pin(position, port)].Cells;
  }
  bool Refresh() {
    TPinScan scan;
    if (!Source().Refresh(scan)) return false;
    board_.Apply(scan);
    return true;
  }

  TDemoSession demo_;
  TPinBoard board_;
};

}  // namespace

TEST_F(ChainSourceTest, EveryDeviceWithAFileIsOnTheBoardUnderTheChainsNameAndReadsItsNets) {
  ASSERT_EQ(board_.Devices().size(), 3u);
  EXPECT_EQ(Device(kCpld).Name(), "PL_CPLD36");
  EXPECT_EQ(Device(kMcu).Name(), "PL_MCU100");
  EXPECT_EQ(Device(kMcu).Layout().PinsPerSide, 25);
  ASSERT_TRUE(Session().SetDeviceRef(kIox, "U7"));
  board_ = Session().PinBoard();
  EXPECT_EQ(Device(kIox).Name(), "U7");

  ASSERT_TRUE(Source().Start());
  const uint64_t instructionScans = Session().ScanEngine.InstructionScans();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(Refresh());
  EXPECT_EQ(Session().ScanEngine.InstructionScans(), instructionScans)
      << "a refresh is a data scan alone";
  size_t compared = 0;
  for (const TDevicePins& device : board_.Devices()) {
    EXPECT_FALSE(device.Stale());
    const std::string simName = demo_.Board().Device(static_cast<size_t>(device.Position())).Name();
    for (size_t k = 0; k < device.Pins().size(); ++k) {
      const TPinInfo& pin = device.Pins()[k];
      const TPinState state = device.State(k);
      if (state != TPinState::InputLow && state != TPinState::InputHigh) continue;
      if (pin.Port == "USR_BTN1") continue;  // the stimulus moves between scan and check
      EXPECT_EQ(state == TPinState::InputHigh, demo_.Board().NetLevel(simName + "." + pin.Port))
          << device.Name() << "." << pin.Port;
      ++compared;
    }
  }
  EXPECT_GT(compared, 60u);
}

TEST_F(ChainSourceTest, TheMonitorRecordsTheSquareWaveOnTheWholeChain) {
  const std::vector<TMonitorSignal> signals{{1, Pin(kMcu, "USR_BTN1"), "PL_MCU100.USR_BTN1"},
                                            {2, Pin(kIox, "P00"), "PL_IOX16.P00"}};
  ASSERT_EQ(board_.Devices()[1].Position(), kMcu);
  const uint64_t before = demo_.Board().Cycles();
  TMonitorLimits limits;
  limits.Samples = 4000;
  const TMonitorResult result = TPinMonitor(Source(), board_, signals).Run(limits, {});
  const uint64_t after = demo_.Board().Cycles();
  ASSERT_TRUE(result.Ok);
  // The demo board's square wave toggles every 100 000 TCK cycles.
  const uint64_t expected = after / 100000 - before / 100000;
  ASSERT_GE(expected, 3u) << "the run must span several half periods";
  const uint64_t seen = result.Pins[0].Rising + result.Pins[0].Falling;
  EXPECT_LE(seen, expected);
  EXPECT_GE(seen + 1, expected);
  EXPECT_EQ(result.Pins[1].Rising + result.Pins[1].Falling, 0u);
}

TEST_F(ChainSourceTest, APinOneDeviceDrivesInExtestShowsOnAnotherDevicesInput) {
  ASSERT_TRUE(Source().Start());
  EXPECT_FALSE(Source().CanDrive(kCpld)) << "SAMPLE: nothing to drive yet";

  ASSERT_TRUE(Session().SetDeviceInstruction(kCpld, "EXTEST"));
  ASSERT_TRUE(Source().Start());
  EXPECT_TRUE(Source().CanDrive(kCpld));
  EXPECT_FALSE(Source().CanDrive(kIox)) << "the others read their pins under SAMPLE";
  const TPinCells& io00 = Cells(kCpld, "IO00");
  EXPECT_EQ(Source().Drive(kCpld, io00), TPinDrive::Released) << "entry drives nothing new";

  const std::pair<TPinDrive, TPinState> steps[] = {{TPinDrive::High, TPinState::InputHigh},
                                                   {TPinDrive::Low, TPinState::InputLow},
                                                   {TPinDrive::High, TPinState::InputHigh}};
  for (const auto& [drive, seen] : steps) {
    ASSERT_TRUE(Source().SetDrive(kCpld, io00, drive));
    EXPECT_EQ(Source().Drive(kCpld, io00), drive);
    // The first scan drives, the second reads what the pins do.
    ASSERT_TRUE(Refresh() && Refresh());
    EXPECT_EQ(State(kCpld, "IO00"),
              drive == TPinDrive::High ? TPinState::DrivenHigh : TPinState::DrivenLow);
    EXPECT_EQ(State(kIox, "P00"), seen);
    EXPECT_EQ(demo_.Board().NetLevel("IOX.P00"), drive == TPinDrive::High);
  }
  ASSERT_TRUE(Source().SetDrive(kCpld, io00, TPinDrive::Released));
  ASSERT_TRUE(Refresh() && Refresh());
  EXPECT_NE(State(kCpld, "IO00"), TPinState::DrivenHigh);
  EXPECT_NE(State(kCpld, "IO00"), TPinState::DrivenLow);
  EXPECT_EQ(demo_.Board().ContentionCount(), 0u);
}

TEST_F(ChainSourceTest, AScanOfTheSelectedDeviceInBetweenFailsTheNextRefresh) {
  ASSERT_TRUE(Source().Start());
  ASSERT_TRUE(Refresh());
  // The single-device Sample loads its own instructions: the chain's are no longer known.
  ASSERT_EQ(Session().Sample(), TSampleResult::Done);
  EXPECT_FALSE(Refresh());
  ASSERT_TRUE(Source().Start());
  EXPECT_TRUE(Refresh());
}

// The chain view and the automation read the session's chain model: every scan and
// drive of the whole-chain source changes it and tells the session's observers, so a
// view following them shows what the Pins window's run read.
TEST_F(ChainSourceTest, ItsScansAndDrivesAreTheSessionsChainModelChanges) {
  size_t changes = 0;
  const int token = Session().Subscribe([&changes](TSessionChange change) {
    changes += change == TSessionChange::ChainModel ? 1 : 0;
  });
  ASSERT_TRUE(Session().SetDeviceInstruction(kCpld, "EXTEST"));
  changes = 0;
  ASSERT_TRUE(Source().Start());
  EXPECT_GE(changes, 1u);
  EXPECT_EQ(Session().ChainDevices()[kIox].Instruction, "SAMPLE") << "reads while the CPLD drives";

  const TPinCells& io00 = Cells(kCpld, "IO00");
  const TPinCells& p00 = Cells(kIox, "P00");
  for (const TPinDrive drive : {TPinDrive::High, TPinDrive::Low}) {
    changes = 0;
    ASSERT_TRUE(Source().SetDrive(kCpld, io00, drive));
    EXPECT_EQ(changes, 1u);
    ASSERT_TRUE(Refresh() && Refresh());
    EXPECT_EQ(changes, 3u);
    const TChainDevice& iox = Session().ChainDevices()[kIox];
    EXPECT_EQ(iox.Captured.at(static_cast<size_t>(p00.Input)), drive == TPinDrive::High);
  }
  Session().Unsubscribe(token);
}
