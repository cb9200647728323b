// libFuzzer target: any bytes as an SVF file, read and played on the simulated demo
// board (in process). The player may stop the file with its own error or report TDO
// mismatches; anything else (a crash, an exception through Play, a sanitizer report, a
// hang) is a finding. Waits are held to 10 ms so that a run stays quick.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "jtag/FT2232CJTAGUnit.h"
#include "jtag/backends/simulator/simulator_adapter.h"
#include "sim_board.h"
#include "svf/svf_player.h"

namespace {

struct TBoard {
  TJtagLibrary Library;
  FTC_HANDLE Handle = 0;
  TBoard() {
    std::vector<TSimulatedBoard> boards;
    boards.push_back({"Demo Board", LoadSimBoard(DemoBoardPath())});
    Library.AddBackend(std::make_unique<TSimulatorAdapter>(std::move(boards)));
    const auto& info = Library.RefreshListing().front().Info;
    if (Library.JTAG_OpenEx(info.Description, info.LocationID, &Handle) != FTC_SUCCESS ||
        Library.JTAG_InitDevice(Handle, 0) != FTC_SUCCESS) {
      __builtin_trap();
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TBoard board;
  TSvfReader reader(TextSource(std::string(reinterpret_cast<const char*>(data), size)));
  TSvfPlayer player(board.Library, board.Handle, 0);
  TSvfPlayOptions options;
  options.KeepGoing = true;
  options.MaxWaitSeconds = 0.01;
  player.Play(reader, options);
  return 0;
}
