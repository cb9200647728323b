// The whole chain on the demo board: every device with its BSDL file, all registers in
// one scan, safe entry into EXTEST, pins named DEVICE.PORT, as the simulator sees them.

#include "chain/chain_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/demo_session.h"
#include "support/log_lines.h"
#include "support/temp_dir.h"
#include "support/vcd_reader.h"

namespace {

constexpr size_t kCpld = 0, kMcu = 1, kIox = 2;
const char* const kFiles[] = {"pl_cpld36.bsd", "pl_mcu100.bsd", "pl_iox16.bsd"};

class ChainModelTest : public ::testing::Test {
 protected:
  TDemoSession demo;
  TSession& session = demo.Session();
  TSimBoard& board = demo.Board();

  void SetUp() override {
    ASSERT_TRUE(demo.Ready());
    for (size_t k = 0; k < 3; ++k) {
      ASSERT_TRUE(session.SetDeviceBsdl(static_cast<int32_t>(k), DemoDirectory() + kFiles[k]));
    }
  }

  // What the chain captured last at a pin's input cell.
  bool Captured(const std::string& name) {
    const std::optional<TChainPin> pin = session.FindChainPin(name);
    EXPECT_TRUE(pin && pin->Cells.Observes()) << name;
    if (!pin || !pin->Cells.Observes()) return false;
    return session.ChainDevices()[pin->Device].Captured[static_cast<size_t>(pin->Cells.Input)];
  }
  size_t DrivenPins(size_t device) const {
    size_t count = 0;
    board.Device(device).ForEachDrivenPin([&count](int32_t, bool) { ++count; });
    return count;
  }
};

TEST_F(ChainModelTest, SampleCapturesEveryDevicesPinsAsTheNetsAre) {
  ASSERT_TRUE(session.ChainSample());
  size_t compared = 0;
  for (const TChainDevice& device : session.ChainDevices()) {
    const auto k = static_cast<size_t>(device.Position);
    EXPECT_EQ(board.Device(k).Mode(), TSimMode::SamplePreload) << k;
    ASSERT_TRUE(device.HasCapture);
    for (const TChainPin& pin : PinsOfDevice(device)) {
      if (!pin.Cells.Observes()) continue;
      const std::string net = board.Device(k).Name() + "." + pin.Port;
      if (net == "MCU.USR_BTN1") continue;  // a stimulus: it moves between scan and check
      EXPECT_EQ(device.Captured[static_cast<size_t>(pin.Cells.Input)], board.NetLevel(net)) << net;
      ++compared;
    }
  }
  EXPECT_GT(compared, 80u);
}

TEST_F(ChainModelTest, ExtestDrivesOneDeviceAndReadsTheOtherInTheSameRun) {
  ASSERT_TRUE(session.SetDeviceInstruction(kCpld, "extest"));
  ASSERT_TRUE(session.SetDeviceInstruction(kIox, "SAMPLE"));
  ASSERT_TRUE(session.EnableChainPin("PL_CPLD36.IO00", true));
  for (const bool level : {true, false, true}) {
    ASSERT_TRUE(session.SetChainPin("0.IO00", level));
    ASSERT_TRUE(session.ChainExtest());
    EXPECT_EQ(board.NetLevel("IOX.P00"), level);
    EXPECT_EQ(Captured("PL_IOX16.P00"), level);
  }
  EXPECT_EQ(board.Device(kCpld).Mode(), TSimMode::Extest);
  EXPECT_EQ(board.Device(kMcu).Mode(), TSimMode::Bypass);
  EXPECT_EQ(board.ContentionCount(), 0u);
}

// Entering EXTEST on every device at once drives each pin at the level it had: the
// waveform of every net shows no change after the entry starts, the outputs without a
// control cell (the LEDs, which drive from the first EXTEST update on) included. Left
// out: the button's stimulus.
TEST_F(ChainModelTest, EnteringExtestChangesNoNet) {
  TTempDir dir;
  const std::string path = dir / "entry.vcd";
  board.StartVcd(path, {}, false);
  for (const size_t k : {kCpld, kMcu, kIox}) {
    ASSERT_TRUE(session.SetDeviceInstruction(static_cast<int32_t>(k), "EXTEST"));
  }
  ASSERT_TRUE(session.ChainExtest());
  for (const size_t k : {kCpld, kMcu, kIox}) EXPECT_EQ(board.Device(k).Mode(), TSimMode::Extest);
  EXPECT_GT(DrivenPins(kMcu), 0u);
  board.FlushVcd();

  const TVcd vcd = ReadVcd(path);
  const std::string button = vcd.Code("MCU.USR_BTN1");
  size_t nets = 0;
  for (const auto& [code, changes] : vcd.Changes) {
    if (code == button) continue;
    ++nets;
    ASSERT_FALSE(changes.empty());
    for (const TVcd::TChange& change : changes) {
      EXPECT_EQ(change.Time, changes.front().Time) << code << " changed to " << change.Value;
    }
  }
  EXPECT_GT(nets, 50u);
  for (const char* led : {"MCU.USR_LED0", "MCU.USR_LED3"}) {
    EXPECT_EQ(vcd.Changes.count(vcd.Code(led)), 1u) << led;
  }
  EXPECT_EQ(board.ContentionCount(), 0u);
}

TEST_F(ChainModelTest, HighzAndClampHoldTheirDevicesWhileAnotherDrives) {
  ASSERT_TRUE(session.SetDeviceInstruction(kCpld, "EXTEST"));
  ASSERT_TRUE(session.SetDeviceInstruction(kMcu, "CLAMP"));
  ASSERT_TRUE(session.SetDeviceInstruction(kIox, "HIGHZ"));
  ASSERT_TRUE(session.ChainSample());
  ASSERT_TRUE(session.EnableChainPin("PL_CPLD36.IO03", true));
  ASSERT_TRUE(session.SetChainPin("PL_CPLD36.IO03", true));
  ASSERT_TRUE(session.ChainExtest());
  EXPECT_EQ(board.Device(kIox).Mode(), TSimMode::Highz);
  EXPECT_EQ(DrivenPins(kIox), 0u);
  EXPECT_EQ(board.Device(kMcu).Mode(), TSimMode::Clamp);
  EXPECT_TRUE(board.NetLevel("IOX.P03"));

  // A Sample leaves the held devices as they are.
  ASSERT_TRUE(session.ChainSample());
  EXPECT_EQ(board.Device(kIox).Mode(), TSimMode::Highz);
  EXPECT_EQ(board.Device(kMcu).Mode(), TSimMode::Clamp);
  EXPECT_EQ(board.Device(kCpld).Mode(), TSimMode::SamplePreload);
}

TEST_F(ChainModelTest, TheSingleDeviceScansAndTheChainScansTakeTurns) {
  ASSERT_TRUE(session.SetDeviceInstruction(kCpld, "EXTEST"));
  ASSERT_TRUE(session.ChainExtest());
  EXPECT_EQ(session.ChainModel().LoadedInstructions(),
            (std::vector<std::string>{"EXTEST", "BYPASS", "BYPASS"}));
  // The single-device Sample loads its own instructions: the chain's are no longer known.
  EXPECT_EQ(session.Sample(), TSampleResult::Done);
  EXPECT_EQ(board.Device(kMcu).Mode(), TSimMode::Extest);
  EXPECT_EQ(session.ChainModel().LoadedInstructions(), std::vector<std::string>(3, ""));
  ASSERT_TRUE(session.ChainExtest());
  EXPECT_EQ(board.Device(kCpld).Mode(), TSimMode::Extest);
  EXPECT_EQ(board.Device(kMcu).Mode(), TSimMode::Bypass);
}

TEST_F(ChainModelTest, RefusesFilesAndInstructionsThatDoNotFit) {
  TLogLines log(session);
  // The microcontroller's file at the CPLD's position: IDCODE and IR length differ.
  EXPECT_FALSE(session.SetDeviceBsdl(kCpld, DemoDirectory() + "pl_mcu100.bsd"));
  ASSERT_EQ(log.Entries().size(), 1u);
  EXPECT_EQ(log.Entries()[0].second, clRed);
  EXPECT_NE(log.Entries()[0].first.find("IR length 4, the chain's 8"), std::string::npos)
      << log.Entries()[0].first;
  EXPECT_EQ(session.ChainDevices()[kCpld].File->Entity, "PL_CPLD36");

  EXPECT_TRUE(session.SetDeviceBsdl(kCpld, DemoDirectory() + "pl_mcu100.bsd", true));
  EXPECT_EQ(session.ChainDevices()[kCpld].File->Entity, "PL_MCU100");
  EXPECT_EQ(log.Entries().back().second, clOrange);

  EXPECT_TRUE(session.SetDeviceBsdl(kCpld, ""));
  EXPECT_FALSE(session.SetDeviceInstruction(kCpld, "EXTEST"));  // no file: BYPASS only
  EXPECT_TRUE(session.SetDeviceInstruction(kCpld, "BYPASS"));
  EXPECT_FALSE(session.SetDeviceInstruction(kIox, "USERCODE"));  // not in its file
  EXPECT_TRUE(session.SetDeviceInstruction(kIox, "IDCODE"));
  EXPECT_FALSE(session.SetDeviceBsdl(3, DemoDirectory() + "pl_iox16.bsd"));

  // A device without a file stays in BYPASS; the IDCODE register is read whole.
  ASSERT_TRUE(session.ChainExtest());
  EXPECT_EQ(board.Device(kCpld).Mode(), TSimMode::Bypass);
  const std::vector<bool>& id = session.ChainDevices()[kIox].Data;
  ASSERT_EQ(id.size(), 32u);
  uint32_t value = 0;
  for (size_t bit = 0; bit < 32; ++bit) value |= static_cast<uint32_t>(id[bit]) << bit;
  EXPECT_EQ(value, 0x0E6D256Bu);
}

// Driving a pin puts its device into EXTEST, switches its driver on where a control
// cell does (an open-drain output's one cell takes the value), and sets its output; a
// pin without an output is refused and changes nothing.
TEST_F(ChainModelTest, DrivesAPinWhateverSwitchesItsDriver) {
  const std::pair<const char*, bool> cases[] = {{"PL_CPLD36.IO00", true},
                                                {"PL_MCU100.USR_LED0", false},
                                                {"PL_MCU100.RESET_OUT", true},
                                                {"PL_MCU100.RESET_OUT", false}};
  for (const auto& [name, value] : cases) {
    const std::optional<TChainPin> pin = session.FindChainPin(name);
    ASSERT_TRUE(pin) << name;
    ASSERT_TRUE(session.DriveChainPin(name, value)) << name;
    const TChainDevice& d = session.ChainDevices()[pin->Device];
    EXPECT_EQ(d.Instruction, "EXTEST") << name;
    EXPECT_EQ(d.Set.at(static_cast<uint32_t>(pin->Cells.Output)), value) << name;
    if (pin->Cells.Releasable() && pin->Cells.Control != pin->Cells.Output) {
      EXPECT_EQ(d.Set.at(static_cast<uint32_t>(pin->Cells.Control)), pin->Cells.DisableValue == 0)
          << name;
    }
  }
  EXPECT_FALSE(session.DriveChainPin("PL_IOX16.OE_N", true));
  EXPECT_EQ(session.ChainDevices()[kIox].Instruction, "BYPASS");
  EXPECT_TRUE(session.ChainDevices()[kIox].Set.empty());

  // What was driven reaches the nets.
  ASSERT_TRUE(session.SetDeviceInstruction(kIox, "SAMPLE"));
  ASSERT_TRUE(session.ChainExtest());
  EXPECT_TRUE(Captured("PL_IOX16.P00"));
}

TEST_F(ChainModelTest, NamesPinsByPositionReferenceEntityOrDescription) {
  ASSERT_TRUE(session.SetDeviceRef(kIox, "U7"));
  struct TCase {
    const char* name;
    int device;  // -1: refused
    const char* port;
  } cases[] = {
      {"0.IO00", 0, "IO00"},
      {"pl_cpld36.io00", 0, "IO00"},
      {"U7.P00", 2, "P00"},
      {"PL_IOX16.P00", 2, "P00"},
      {"TOUT0", 1, "TOUT0"},  // unique on the chain
      {"PL_MCU100 (Pinloom demo microcontroller).TOUT0", 1, "TOUT0"},
      {"U7.NOPE", -1, ""},
      {"9.IO00", -1, ""},
      {"NOPE", -1, ""},
  };
  for (const TCase& c : cases) {
    std::string why;
    const std::optional<TChainPin> pin = session.ChainModel().FindPin(c.name, &why);
    if (c.device < 0) {
      EXPECT_FALSE(pin) << c.name;
      EXPECT_FALSE(why.empty()) << c.name;
      continue;
    }
    ASSERT_TRUE(pin) << c.name << ": " << why;
    EXPECT_EQ(pin->Device, static_cast<size_t>(c.device)) << c.name;
    EXPECT_EQ(pin->Port, c.port) << c.name;
  }
}

}  // namespace

namespace {

// A board whose microcontroller answers an IDCODE no file of the library has: the
// library gives the other two devices their files, the third stays in BYPASS and the
// chain's scans go on around it.
TEST(ChainLibraryTest, ADeviceWithoutAFileInTheLibraryStaysInBypass) {
  TTempDir dir;
  std::string board = "[BOARD]\nDEVICES=3\n";
  const char* names[] = {"CPLD", "MCU", "IOX"};
  const char* idcodes[] = {"1C51A56B", "4F80F56B", "0E6D256B"};
  for (size_t k = 0; k < 3; ++k) {
    board += "[DEVICE" + std::to_string(k) + "]\nNAME=" + names[k] + "\nBSDL=" + DemoDirectory() +
             kFiles[k] + "\nIDCODE=" + idcodes[k] + "\n";
  }
  board += "[WIRES]\nCOUNT=1\nWIRE0=CPLD.IO00,IOX.P00\n";
  TDemoSession demo({}, TBoardSetup{.BoardFile = dir.Write("board.ini", board)});
  TSession& session = demo.Session();
  ASSERT_EQ(session.Chain().DeviceCount, 3);

  const std::vector<TChainDevice>& devices = session.ChainDevices();
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[kCpld].File->Entity, "PL_CPLD36");
  EXPECT_FALSE(devices[kMcu].HasFile());
  EXPECT_EQ(devices[kMcu].IRLength, 4);  // measured
  EXPECT_EQ(devices[kIox].File->Entity, "PL_IOX16");

  ASSERT_TRUE(session.SetDeviceInstruction(kCpld, "EXTEST"));
  ASSERT_TRUE(session.SetDeviceInstruction(kIox, "SAMPLE"));
  ASSERT_TRUE(session.EnableChainPin("IO00", true));
  ASSERT_TRUE(session.SetChainPin("IO00", true));
  ASSERT_TRUE(session.ChainExtest());
  EXPECT_EQ(demo.Board().Device(kMcu).Mode(), TSimMode::Bypass);
  EXPECT_TRUE(
      devices[kIox].Captured[static_cast<size_t>(devices[kIox].File->Ports.Find("P00").Input)]);
}

}  // namespace

namespace {

// A project keeps the files and names chosen per position, the choice of no file too;
// the next detection applies them, and the library fills only the positions left open.
TEST(ChainProjectTest, AProjectKeepsTheChoicesPerPosition) {
  TTempDir dir;
  const std::string project = dir / "board.bsc_prj";
  {
    TDemoSession demo;
    TSession& session = demo.Session();
    ASSERT_TRUE(session.SetDeviceBsdl(0, DemoDirectory() + "pl_mcu100.bsd", true));
    ASSERT_TRUE(session.SetDeviceBsdl(1, ""));
    ASSERT_TRUE(session.SetDeviceRef(2, "U3"));
    // Within the session, a detection keeps the choice of none.
    ASSERT_TRUE(session.DetectChain());
    EXPECT_FALSE(session.ChainDevices()[1].HasFile());
    ASSERT_TRUE(session.SaveProject(project, session.ProjectSettings()));
  }
  TDemoSession demo;
  TSession& session = demo.Session();
  EXPECT_EQ(session.ChainDevices()[0].File->Entity, "PL_CPLD36");
  EXPECT_EQ(session.ChainDevices()[1].File->Entity, "PL_MCU100");
  ASSERT_EQ(session.OpenProject(project), TProjectLoad::Loaded);
  ASSERT_TRUE(session.DetectChain());
  EXPECT_EQ(session.ChainDevices()[0].File->Entity, "PL_MCU100");
  EXPECT_FALSE(session.ChainDevices()[1].HasFile());
  EXPECT_EQ(session.ChainDevices()[1].Instruction, "BYPASS");
  EXPECT_EQ(session.ChainDevices()[2].Name(), "U3");
  EXPECT_EQ(session.ChainDevices()[2].File->Entity, "PL_IOX16");
}

}  // namespace
