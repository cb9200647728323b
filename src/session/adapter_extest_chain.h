#pragma once
// The connection test's chain on the session's adapter: every device with a BSDL file
// in EXTEST (its own opcodes, concatenated in chain order), the others in BYPASS, and
// each batch of boundary scans queued and answered in one round trip.

#include <string>
#include <vector>

#include "conntest/board_model.h"
#include "conntest/extest_chain.h"
#include "jtag/device_database.h"

class TAdapterConnection;

class TAdapterExtestChain : public TExtestChain {
 public:
  // `devices` in chain order, as the board model holds them.
  TAdapterExtestChain(TAdapterConnection& adapter, const TJTAG_Chain& chain,
                      const std::vector<TConnDevice>& devices);

  // Why the chain cannot be driven as the devices describe it (not one device per
  // position, an instruction length that is not the BSDL file's or not known, no
  // SAMPLE or EXTEST opcode); empty when it can.
  std::string Refusal() const;

  std::optional<TChainCells> EnterExtest() override;
  std::optional<std::vector<TChainCells>> Apply(const std::vector<TChainCells>& loads,
                                                const TChainCells& after) override;

 private:
  struct TScan {
    bool Instruction = false;
    bool Read = false;
    std::vector<uint8_t> Bits;  // one byte per bit, in shift order
  };
  // Each device with cells its opcode of `instruction`, the others BYPASS (all ones).
  TScan InstructionScan(const std::string& instruction) const;
  TScan DataScan(const TChainCells& cells, bool read) const;
  // A chain capture from a data scan's read-back, in shift order.
  TChainCells CellsOf(const std::vector<uint8_t>& readBits) const;
  // Queues the scans and executes them as one batch; the read-back of each reading
  // scan, in order, or nothing when the adapter failed.
  std::optional<std::vector<std::vector<uint8_t>>> Run(const std::vector<TScan>& scans);
  // The opcode to load for `instruction` into device d; falls back to the names the
  // same instruction goes by.
  std::string OpcodeOf(size_t d, const std::string& instruction) const;

  TAdapterConnection& adapter_;
  const TJTAG_Chain& chain_;
  const std::vector<TConnDevice>& devices_;
};
