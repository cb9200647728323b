#pragma once
// A session on the simulated demo board, with no window: the adapter connected, the
// device database read, the chain detected, the microcontroller's BSDL file loaded and
// its position (1) chosen. A caller may put the simulator adapter behind an adapter of
// its own (the programming benches count the traffic).

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "jtag/backends/simulator/simulator_adapter.h"
#include "platform/paths.h"
#include "session/session.h"
#include "sim_board.h"
#include "support/scripted_host.h"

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

// The board a session comes up on: its board file, the directory of the device database,
// the BSDL file loaded and the position chosen. The demo board by default.
struct TBoardSetup {
  std::string BoardFile = DemoBoardPath();
  std::string DatabaseDirectory = DemoDirectory();
  std::string BsdlFile = DemoDirectory() + "pl_mcu100.bsd";
  int32_t Position = 1;
  size_t DeviceCount = 3;
};

class TDemoSession {
 public:
  using TWrap =
      std::function<std::unique_ptr<TJtagAdapter>(std::unique_ptr<TSimulatorAdapter>, TSimBoard&)>;

  explicit TDemoSession(const TWrap& wrap = {}, TBoardSetup setup = {}) : setup_(std::move(setup)) {
    std::unique_ptr<TSimBoard> loaded = LoadSimBoard(setup_.BoardFile);
    board_ = loaded.get();
    std::vector<TSimulatedBoard> boards;
    boards.push_back({"Demo Board", std::move(loaded), nullptr});
    auto simulator = std::make_unique<TSimulatorAdapter>(std::move(boards));
    session_.Adapter.Library().AddBackend(wrap ? wrap(std::move(simulator), *board_)
                                               : std::move(simulator));
    const std::vector<TDongleInfo>& dongles = session_.ListAdapters();
    session_.ReadDeviceDatabase({setup_.DatabaseDirectory});
    if (!dongles.empty() && session_.Connect(dongles.front(), 0)) session_.DetectChain();
    session_.LoadBsdl(setup_.BsdlFile);
    session_.SelectDevice(setup_.Position);
  }

  bool Ready() const {
    return session_.Chain().DeviceCount == static_cast<int32_t>(setup_.DeviceCount) &&
           !session_.Bsdl().Cells.empty() && session_.Position() == setup_.Position;
  }
  TScriptedHost& Host() { return host_; }
  TSession& Session() { return session_; }
  TSimBoard& Board() { return *board_; }

 private:
  TBoardSetup setup_;
  TScriptedHost host_;
  TSession session_{host_};
  TSimBoard* board_ = nullptr;
};
