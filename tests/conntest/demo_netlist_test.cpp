// demo/board.net, the demo board's netlist in KiCad's format, against demo/board.ini:
// the same nets, pulls and flash wiring.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

#include "conntest/board_model.h"
#include "conntest/patterns.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "sim_board.h"

namespace {

std::string DemoFile(const std::string& name) {
  // Reads the whole file byte for byte; a file that cannot be opened gives an empty string.
  std::ifstream in(DemoDirectory() + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TConnBoard DemoConnBoard() {
  // Builds the board from the demo's KiCad netlist with the three BSDL devices at positions 0 to 2
  // and no constraints.
  return BuildConnBoard(ReadNetlistFile(DemoDirectory() + "board.net"),
                        {ConnDeviceFromBSDL(DemoFile("pl_cpld36.bsd"), 0),
                         ConnDeviceFromBSDL(DemoFile("pl_mcu100.bsd"), 1),
                         ConnDeviceFromBSDL(DemoFile("pl_iox16.bsd"), 2)},
                        {});
}

TEST(DemoNetlist, AgreesWithTheBoardFile) {
  const TConnBoard board = DemoConnBoard();
  EXPECT_TRUE(board.Warnings.empty()) << board.Warnings.front();
  const auto sim = LoadSimBoard(DemoBoardPath());

  // Each netlist net's boundary-scan pins are one simulated net, with the same pull, and
  // no two netlist nets share one.
  std::map<int32_t, std::string> netOfSim;
  size_t pins = 0;
  for (const TBoardNet& net : board.Nets) {
    for (const TBoardPin& pin : net.Pins) {
      const size_t position = static_cast<size_t>(board.Devices[pin.Device].Position);
      // Simulated ports are named "device.port", using the simulated device at the BSDL device's
      // position.
      const std::string port = sim->Device(position).Name() + "." + pin.Port;
      const int32_t simNet = sim->NetIndex(port);
      ASSERT_GE(simNet, 0) << port;
      EXPECT_EQ(netOfSim.emplace(simNet, net.Name).first->second, net.Name) << port;
      const TSimPull pull = sim->NetPull(port);
      // The pulls are compared as integers, so this check holds only while TPull and TSimPull list
      // their values in the same order.
      EXPECT_EQ(static_cast<int>(net.Pull), static_cast<int>(pull)) << net.Name;
      ++pins;
    }
  }
  size_t ports = 0;
  for (size_t d = 0; d < sim->DeviceCount(); ++d) ports += sim->Device(d).Spec().Ports.size();
  // Each boundary-scan pin maps to one simulated port, so equal counts mean no simulated port is
  // missing from the netlist.
  EXPECT_EQ(pins, ports);  // every port with a cell is on the netlist

  // The flashes sit on the nets the board file wires them to.
  std::map<std::pair<std::string, std::string>, std::string> netOfFunction;
  // The non-boundary-scan nodes, keyed by (ref, pin function), give the net each flash pin sits
  // on.
  for (const TBoardNet& net : board.Nets)
    for (const TNetlistNode& node : net.OtherNodes)
      netOfFunction[{node.Ref, node.PinFunction}] = net.Name;
  const TIniFile ini(DemoBoardPath());
  std::vector<std::tuple<std::string, std::string, std::string>> lines = {
      {"SPI_FLASH", "CS", "S#"},        {"SPI_FLASH", "SCK", "C"},
      {"SPI_FLASH", "MOSI", "DQ0"},     {"SPI_FLASH", "MISO", "DQ1"},
      {"NOR_FLASH", "CE", "CE#"},       {"NOR_FLASH", "OE", "OE#"},
      {"NOR_FLASH", "WE", "WE#"},       {"NOR_FLASH", "RESET", "RESET#"},
      {"NOR_FLASH", "BYTE", "BYTE#"},   {"NOR_FLASH", "WP", "WP#/ACC"},
      {"NOR_FLASH", "DQ15", "DQ15/A-1"}};
  // Address lines A0 to A25 are tried; keys the board file lacks are skipped below.
  for (int k = 0; k < 26; ++k)
    lines.emplace_back("NOR_FLASH", "A" + std::to_string(k), "A" + std::to_string(k));
  // Data lines DQ0 to DQ14 are tried; DQ15 has its own entry above, because its pin function has a
  // different name.
  for (int k = 0; k < 15; ++k)
    lines.emplace_back("NOR_FLASH", "DQ" + std::to_string(k), "DQ" + std::to_string(k));
  size_t wired = 0;
  for (const auto& [section, key, function] : lines) {
    const std::string net = ini.ReadString(section, key, "");
    if (net.empty()) continue;
    // Keys in the SPI_FLASH section belong to U4, and all others to U5.
    const std::string ref = section == "SPI_FLASH" ? "U4" : "U5";
    const std::string flashNet = netOfFunction[{ref, function}];
    EXPECT_EQ(flashNet, netOfSim[sim->NetIndex(net)]) << section << " " << key;
    ++wired;
  }
  // 49 keys are wired: 4 SPI lines, 23 address lines, 16 data lines counting DQ15, and 6 control
  // lines.
  EXPECT_EQ(wired, 4u + 23 + 16 + 6);
}

// The demo board's coverage and vectors, as a runner would report them.
TEST(DemoNetlist, ClassesAndVectors) {
  const TConnBoard board = DemoConnBoard();
  const auto coverage = board.Coverage();
  const TTestPlan plan = GeneratePatterns(board);
  // Prints the coverage per class, then the code and vector counts and the plan's notes.
  for (size_t c = 0; c < kNetClassCount; ++c)
    std::cout << NetClassName(static_cast<TNetClass>(c)) << ": " << coverage[c].Nets << " nets, "
              << coverage[c].Pins << " pins\n";
  std::cout << plan.CodedNets << " coded nets, " << plan.VectorCount() << " vectors\n";
  for (const std::string& note : plan.Notes) std::cout << "note: " << note << "\n";
  // TOUT0 ... 5 to TIN0 ... 5, IO00 ... 07 to P00 ... 07, UART_TX to GCK0, D00 ... D15.
  EXPECT_EQ(coverage[static_cast<size_t>(TNetClass::Testable)].Nets, 6u + 8 + 1 + 16);
  EXPECT_EQ(board.Nets[static_cast<size_t>(board.FindNet("/IO00"))].Pins.size(), 2u);
  EXPECT_EQ(board.Nets[static_cast<size_t>(board.FindNet("/TOUT0"))].Pull, TPull::Down);
  // The TCK net is Untestable, and GND is Excluded as a power net.
  EXPECT_EQ(board.Nets[static_cast<size_t>(board.FindNet("/TCK"))].Class, TNetClass::Untestable);
  EXPECT_EQ(board.Nets[static_cast<size_t>(board.FindNet("GND"))].Class, TNetClass::Excluded);
}

}  // namespace
