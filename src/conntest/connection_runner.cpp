/*
 * Runs the connection test on a chain: enters EXTEST to learn each device's preloaded boundary
 * register, builds one load per plan vector on top of that preload, applies all loads in one call
 * and hands the captures to the diagnosis. The preload and every capture are checked against the
 * devices' cell counts before Diagnose runs, and any failed step returns a run with only Error
 * set.
 */
#include "conntest/connection_runner.h"

namespace {

// Same device count and, device by device, the same cell count as its BSDL file.
bool SameShape(const TChainCells& cells, const std::vector<TConnDevice>& devices) {
  if (cells.size() != devices.size()) return false;
  for (size_t d = 0; d < devices.size(); ++d)
    if (cells[d].size() != devices[d].Cells.size()) return false;
  return true;
}

TConnRun Failed(std::string error) {
  TConnRun run;
  run.Error = std::move(error);
  return run;
}

}  // namespace

std::vector<TChainCells> VectorLoads(const TTestPlan& plan, const TChainCells& preload) {
  std::vector<TChainCells> loads;
  loads.reserve(plan.VectorCount());
  for (const auto& vector : plan.Drive) {
    // Cells the vector keeps (-1) or does not reach keep the preload: preload {1,0,1} with vector
    // {-1,1} gives {1,1,1}.
    TChainCells load = preload;
    for (size_t d = 0; d < vector.size() && d < load.size(); ++d)
      for (size_t c = 0; c < vector[d].size() && c < load[d].size(); ++c)
        if (vector[d][c] >= 0) load[d][c] = static_cast<uint8_t>(vector[d][c]);
    loads.push_back(std::move(load));
  }
  return loads;
}

TConnRun RunConnectionTest(const TConnBoard& board, const TTestPlan& plan, TExtestChain& chain) {
  const std::optional<TChainCells> preload = chain.EnterExtest();
  if (!preload) return Failed("the chain did not enter EXTEST");
  if (!SameShape(*preload, board.Devices))
    return Failed("the chain's boundary registers are not the BSDL files' length");
  // After the vectors every pin goes back as entry found it.
  const std::vector<TChainCells> loads = VectorLoads(plan, *preload);
  // The preload goes along as the state to restore after the last vector.
  const std::optional<std::vector<TChainCells>> captured = chain.Apply(loads, *preload);
  // Fewer captures than loads counts as a failed link, since the diagnosis needs one capture per
  // vector.
  if (!captured || captured->size() != loads.size())
    return Failed("the link failed while the vectors were applied");
  for (const TChainCells& c : *captured)
    if (!SameShape(c, board.Devices)) return Failed("a capture is not the chain's length");
  const TCaptures captures(captured->begin(), captured->end());
  TConnRun run;
  run.Completed = true;
  run.Diagnosis = Diagnose(board, plan, captures);
  return run;
}
