#pragma once
// The application connected to the simulated demo board in process: the database read,
// the chain detected, the microcontroller's BSDL file loaded and its position (1)
// chosen. `board` is the simulated board, to look at its nets and flashes.

#include <gtest/gtest.h>

#include <string>

#include "bsdl/uBSDLFileInterpreter.h"
#include "jtag/backends/simulator/simulator_adapter.h"
#include "platform/paths.h"
#include "sim_board.h"
#include "support/app_fixture.h"
#include "support/demo_session.h"

class DemoBoardFixture : public AppFixture {
 protected:
  TSimBoard* board = nullptr;

  void SetUp() override { ConnectTo(LoadSimBoard(DemoBoardPath())); }

  void ConnectTo(const std::string& boardFile) { ConnectTo(LoadSimBoard(boardFile)); }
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
