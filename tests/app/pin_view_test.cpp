// The Pins window's state over the whole demo chain: every device with a BSDL file, a
// click that explains EXTEST in SAMPLE and drives in EXTEST, the effect read by another
// device; and back to the selected device alone.

#include "app/pin_view.h"

#include <gtest/gtest.h>

#include "programmers/spi_flasher_fixture.h"
#include "session/session.h"
#include "sim_board.h"
#include "support/demo_chain.h"
#include "support/demo_session.h"

namespace {

constexpr int32_t kCpld = kDemoCpld, kMcu = kDemoMcu, kIox = kDemoIox;

// What the view marks at a pin of the device at a chain position.
const TPinFault* FaultAt(const TPinView& view, int32_t position, const char* port) {
  const std::vector<TDevicePins>& devices = view.Board().Devices();
  for (size_t d = 0; d < devices.size(); ++d) {
    const int32_t pin = devices[d].Find(port);
    if (devices[d].Position() == position && pin >= 0) {
      return view.Fault(d, static_cast<size_t>(pin));
    }
  }
  ADD_FAILURE() << "no pin " << port << " at " << position;
  return nullptr;
}

class PinViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(demo_.Ready());
    ASSERT_TRUE(GiveDemoChainItsFiles(Session()));
  }
  TSession& Session() { return demo_.Session(); }
  // A device's index on the view's board and a pin's index on the device.
  std::pair<size_t, size_t> At(int32_t position, const char* port) const {
    const std::vector<TDevicePins>& devices = view_.Board().Devices();
    for (size_t d = 0; d < devices.size(); ++d) {
      if (devices[d].Position() == position) {
        return {d, static_cast<size_t>(devices[d].Find(port))};
      }
    }
    ADD_FAILURE() << "no device at " << position;
    return {0, 0};
  }
  TPinState State(int32_t position, const char* port) const {
    const auto [d, p] = At(position, port);
    return view_.Board().Devices()[d].State(p);
  }
  const TPinFault* Fault(int32_t position, const char* port) const {
    return FaultAt(view_, position, port);
  }

  TDemoSession demo_;
  TPinView view_{demo_.Session()};
};

}  // namespace

TEST_F(PinViewTest, OnTheWholeChainAClickDrivesInExtestAndAnotherDeviceReadsIt) {
  ASSERT_EQ(view_.Board().Devices().size(), 1u) << "the selected device by default";
  view_.SetWholeChain(true);
  EXPECT_TRUE(view_.WholeChain());
  ASSERT_EQ(view_.Board().Devices().size(), 3u);

  view_.SetRunning(true);
  ASSERT_TRUE(view_.Running()) << view_.StatusText();
  view_.Tick();
  const auto [cpld, io00] = At(kCpld, "IO00");
  view_.Click(cpld, io00);
  EXPECT_NE(view_.StatusText().find("EXTEST"), std::string::npos) << view_.StatusText();
  view_.Tick();
  EXPECT_NE(State(kCpld, "IO00"), TPinState::DrivenHigh);

  ASSERT_TRUE(Session().SetDeviceInstruction(kCpld, "EXTEST"));
  EXPECT_EQ(view_.Board().Devices().size(), 3u) << "an instruction keeps the board";
  view_.SetRunning(false);
  view_.SetRunning(true);  // enters EXTEST
  ASSERT_TRUE(view_.Running()) << view_.StatusText();
  view_.Click(cpld, io00);
  EXPECT_NE(view_.StatusText().find("drives 1"), std::string::npos) << view_.StatusText();
  view_.Tick();
  view_.Tick();
  EXPECT_EQ(State(kCpld, "IO00"), TPinState::DrivenHigh);
  EXPECT_EQ(State(kIox, "P00"), TPinState::InputHigh);
  EXPECT_TRUE(demo_.Board().NetLevel("IOX.P00"));
  view_.Click(cpld, io00);
  view_.Tick();
  view_.Tick();
  EXPECT_EQ(State(kIox, "P00"), TPinState::InputLow);

  view_.SetWholeChain(false);
  EXPECT_FALSE(view_.Running());
  ASSERT_EQ(view_.Board().Devices().size(), 1u);
  EXPECT_EQ(view_.Board().Devices().front().Name(), "PL_MCU100");
}

TEST_F(PinViewTest, ALostLinkStopsTheRunWithARedLineAndTheLastValuesStayMarkedStale) {
  view_.SetWholeChain(true);
  view_.SetRunning(true);
  view_.Tick();
  ASSERT_TRUE(view_.Running()) << view_.StatusText();
  const TPinState before = State(kIox, "P00");
  ASSERT_NE(before, TPinState::Unknown);
  Session().Adapter.Library().JTAG_Close(Session().Adapter.Handle());
  view_.Tick();
  EXPECT_FALSE(view_.Running());
  EXPECT_TRUE(view_.StatusIsError());
  for (const TDevicePins& device : view_.Board().Devices()) EXPECT_TRUE(device.Stale());
  EXPECT_EQ(State(kIox, "P00"), before) << "the last values stay";
}

// The pins of the nets the session's last connection test failed are marked with what
// is wrong there; the next test's result replaces them, on either scope.
TEST_F(PinViewTest, MarksThePinsOfTheNetsTheLastConnectionTestFailed) {
  view_.SetWholeChain(true);
  EXPECT_TRUE(view_.FaultSummary().empty());
  demo_.Board().StickNet("MCU.TIN2", 1);
  ASSERT_FALSE(Session().RunConnectionTest(DemoConnTestSettings()).Passed());
  for (const char* port : {"TOUT2", "TIN2"}) {
    const TPinFault* fault = Fault(kMcu, port);
    ASSERT_NE(fault, nullptr) << port;
    EXPECT_EQ(fault->Text, "stuck at 1") << port;
    EXPECT_EQ(fault->Net, "/TOUT2") << port;
    EXPECT_NE(fault->Findings.find("/TOUT2 stuck at 1"), std::string::npos) << fault->Findings;
  }
  EXPECT_EQ(Fault(kMcu, "TOUT3"), nullptr);
  EXPECT_EQ(Fault(kIox, "P00"), nullptr);
  EXPECT_NE(view_.FaultSummary().find("2 pins of 1 failing net marked"), std::string::npos)
      << view_.FaultSummary();

  view_.SetWholeChain(false);  // the microcontroller alone
  ASSERT_EQ(view_.Board().Devices().size(), 1u);
  EXPECT_NE(Fault(kMcu, "TIN2"), nullptr);

  demo_.Board().StickNet("MCU.TIN2", -1);
  ASSERT_TRUE(Session().RunConnectionTest(DemoConnTestSettings()).Passed());
  EXPECT_EQ(Fault(kMcu, "TIN2"), nullptr);
  EXPECT_TRUE(view_.FaultSummary().empty());
}

TEST(PinViewFaults, SayWhatIsWrongAtEachPin) {
  struct TCase {
    const char* Fault;
    int32_t Position;
    const char* Port;
    const char* Text;
  };
  const TCase cases[] = {
      {"SHORT=CPLD.IO01,CPLD.IO02,AND", kCpld, "IO01", "short with /IO02 (wired-AND)"},
      {"SHORT=CPLD.IO01,CPLD.IO02,AND", kIox, "P02", "short with /IO01 (wired-AND)"},
      {"SHORT=MCU.TOUT4,CPLD.IO06,A", kIox, "P06", "short with /TOUT4 (/TOUT4 dominant)"},
      // Either end of a two-pin net may have left it.
      {"OPEN=IOX.P03", kIox, "P03", "open"},
      {"OPEN=IOX.P03", kCpld, "IO03", "open"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Fault);
    TDemoSession demo;
    ASSERT_TRUE(demo.Ready());
    ASSERT_TRUE(GiveDemoChainItsFiles(demo.Session()));
    TPinView view(demo.Session());
    view.SetWholeChain(true);
    ApplySimFault(demo.Board(), c.Fault);
    ASSERT_FALSE(demo.Session().RunConnectionTest(DemoConnTestSettings()).Passed());
    const TPinFault* fault = FaultAt(view, c.Position, c.Port);
    ASSERT_NE(fault, nullptr) << c.Port;
    EXPECT_EQ(fault->Text, c.Text) << c.Port;
  }
}

// Every run that lets window messages through is named by the session, and the view
// waits for it and says so: here the counter, whose pauses let messages through.
TEST_F(PinViewTest, WaitsWhileTheCounterRunsAndSaysSo) {
  view_.SetRunning(true);
  ASSERT_TRUE(view_.Running()) << view_.StatusText();
  const uint64_t samples = view_.Samples();
  std::string said;
  demo_.Host().OnProcessMessages = [&] {
    view_.Tick();
    said = view_.StatusText();
  };
  TCounterSettings counter;
  counter.Ports = {"TOUT0", "TOUT1", "TOUT2", "TOUT3", "TOUT4", "TOUT5"};
  counter.PauseText = "1";
  const TCounterResult result = Session().RunCounter(counter);
  demo_.Host().OnProcessMessages = nullptr;
  EXPECT_TRUE(result.Ran);
  EXPECT_EQ(said, "Pins: paused while \"Binary counter\" runs");
  EXPECT_EQ(view_.Samples(), samples);
  EXPECT_EQ(Session().RunInProgress(), "");
  EXPECT_EQ(view_.StatusText(), "");
}

// A flash job lets window messages through while it runs. The Pins window's timer and
// clicks are among them, and a scan of the view's own between the job's would put other
// values on the flash's lines: the view waits until the job has ended.
class PinViewDuringAJobTest : public SpiSessionFixture {};

TEST_F(PinViewDuringAJobTest, TheViewNeitherScansNorDrivesWhileAnSpiJobRuns) {
  TPinView view(*session);
  ASSERT_TRUE(session->Extest());
  view.SetRunning(true);
  ASSERT_TRUE(view.Running()) << view.StatusText();
  const TDevicePins& mcu = view.Board().Devices().front();
  const auto cs = static_cast<size_t>(mcu.Find("SPI_CS"));
  const auto sck = static_cast<size_t>(mcu.Find("SPI_SCK"));
  const uint64_t samples = view.Samples();
  int messages = 0;
  std::string said;
  host->OnProcessMessages = [&] {
    ++messages;
    view.Tick();
    view.Click(0, cs);
    view.Click(0, sck);
    said = view.StatusText();
  };
  const std::vector<uint8_t> image = RandomBytes(1024);
  Pages().SpiImage = WriteImage(image, "image.bin");
  Pages().SpiStart.Select(1);
  const TSpiResult result = Run(TFlashJob::Program);
  host->OnProcessMessages = nullptr;

  EXPECT_GT(messages, 0);
  EXPECT_EQ(said, "Pins: paused while \"SPI program\" runs");
  EXPECT_EQ(view.Samples(), samples);
  EXPECT_TRUE(result.Ok);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), Memory().begin() + 0x10000));
  // Once the job has ended the view says nothing more of it and samples again.
  EXPECT_EQ(view.StatusText(), "");
  view.Tick();
  EXPECT_EQ(view.Samples(), samples + 1);
}
