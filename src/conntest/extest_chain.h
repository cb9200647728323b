#pragma once
// What the connection test needs from the JTAG chain: every device with a BSDL file in
// EXTEST at once, and one boundary-register scan of the whole chain per vector. The
// session implements it on the adapter; tests implement it over a simulated board.

#include <cstdint>
#include <optional>
#include <vector>

// [device][cell]: one bit per boundary cell, devices in chain order (position 0 first),
// cell 0 nearest TDO. A device without a BSDL file has no cells (it stays in BYPASS).
using TChainCells = std::vector<std::vector<uint8_t>>;

class TExtestChain {
 public:
  virtual ~TExtestChain() = default;
  // Safe entry into EXTEST: every device with cells samples its pins (SAMPLE/PRELOAD),
  // has what it captured preloaded, control cells included, and then loads EXTEST, so
  // no pin changes state on entry. Returns the preloaded values; nothing when the link
  // failed.
  virtual std::optional<TChainCells> EnterExtest() = 0;
  // Applies each load in turn (one update of every boundary register) and returns, per
  // load, what every register captured while it was applied; then applies `after`
  // (nothing captured for it). Nothing when the link failed; then no capture of the
  // batch is to be trusted.
  virtual std::optional<std::vector<TChainCells>> Apply(const std::vector<TChainCells>& loads,
                                                        const TChainCells& after) = 0;
};
