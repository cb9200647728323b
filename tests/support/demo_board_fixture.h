#pragma once
// The application connected to the simulated demo board in process: the database read,
// the chain detected, the microcontroller's BSDL file loaded and its position (1)
// chosen. `board` is the simulated board, to look at its nets and flashes.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "bsdl/uBSDLFileInterpreter.h"
#include "jtag/backends/simulator/simulator_adapter.h"
#include "platform/paths.h"
#include "sim_board.h"
#include "support/app_fixture.h"

// Writes the demo board's file to `path` (its BSDL files named by full path) with its
// flashes' busy times scaled by `scale` (the board file's BUSY_TIME_SCALE).
inline void WriteScaledDemoBoard(const std::string& path, const std::string& scale) {
  std::ifstream in(DemoBoardPath());
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (size_t at = 0; (at = text.find("BSDL=", at)) != std::string::npos; at += 5) {
    text.insert(at + 5, DemoDirectory());
  }
  const std::string key = "BUSY_TIME_SCALE=1";
  text.replace(text.find(key), key.size(), "BUSY_TIME_SCALE=" + scale);
  std::ofstream(path) << text;
}

class DemoBoardFixture : public AppFixture {
 protected:
  TSimBoard* board = nullptr;

  void SetUp() override { ConnectTo(LoadSimBoard(DemoBoardPath())); }

  void ConnectTo(std::unique_ptr<TSimBoard> loaded) {
    board = loaded.get();
    std::vector<TSimulatedBoard> boards;
    boards.push_back({"Demo Board", std::move(loaded), nullptr});
    form.Adapter.Library().AddBackend(std::make_unique<TSimulatorAdapter>(std::move(boards)));
    ASSERT_TRUE(form.Adapter.Open({1, "", "Demo Board A"}, 0));
    form.Session().SetConnected(true);
    ASSERT_TRUE(form.ReadDeviceDatabase({DemoDirectory()}));
    form.cb_jtag_devices.UserDropDown();
    ASSERT_EQ(form.ScanEngine.Chain().DeviceCount, 3);
    form.LoadBSDLFile(DemoDirectory() + "pl_mcu100.bsd");
    ASSERT_EQ(Frm_BSDLFile->Cells.size(), 122u);
    form.cb_jtag_devices.UserSelect(1);
  }
};
