#pragma once
// A session on the simulated demo board, with no window: the adapter connected, the
// device database read, the chain detected, the microcontroller's BSDL file loaded and
// its position (1) chosen. A caller may put the simulator adapter behind an adapter of
// its own (the programming benches count the traffic).

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "jtag/backends/simulator/simulator_adapter.h"
#include "platform/paths.h"
#include "session/session.h"
#include "sim_board.h"
#include "support/scripted_host.h"

class TDemoSession {
 public:
  using TWrap =
      std::function<std::unique_ptr<TJtagAdapter>(std::unique_ptr<TSimulatorAdapter>, TSimBoard&)>;

  explicit TDemoSession(const TWrap& wrap = {}, const std::string& boardPath = DemoBoardPath()) {
    std::unique_ptr<TSimBoard> loaded = LoadSimBoard(boardPath);
    board_ = loaded.get();
    std::vector<TSimulatedBoard> boards;
    boards.push_back({"Demo Board", std::move(loaded), nullptr});
    auto simulator = std::make_unique<TSimulatorAdapter>(std::move(boards));
    session_.Adapter.Library().AddBackend(wrap ? wrap(std::move(simulator), *board_)
                                               : std::move(simulator));
    const std::vector<TDongleInfo>& dongles = session_.ListAdapters();
    session_.ReadDeviceDatabase({DemoDirectory()});
    if (!dongles.empty() && session_.Connect(dongles.front(), 0)) session_.DetectChain();
    session_.LoadBsdl(DemoDirectory() + "pl_mcu100.bsd");
    session_.SelectDevice(1);
  }

  bool Ready() const {
    return session_.Chain().DeviceCount == 3 && !session_.Bsdl().Cells.empty() &&
           session_.Position() == 1;
  }
  TScriptedHost& Host() { return host_; }
  TSession& Session() { return session_; }
  TSimBoard& Board() { return *board_; }

 private:
  TScriptedHost host_;
  TSession session_{host_};
  TSimBoard* board_ = nullptr;
};
