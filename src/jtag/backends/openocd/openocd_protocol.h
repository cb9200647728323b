#pragma once
// The wire side of the OpenOCD backend: the Tcl scripts that perform a batch of
// whole-chain scans, the SVF text some of them run, and the reading of OpenOCD's
// answers. Pure functions, no I/O: the process and the socket live elsewhere.
//
// How whole-chain raw scans are done with OpenOCD 0.12 (what its sources and a run
// against pinloom-sim show):
//  - `irscan` never returns TDO, shifts exactly the declared TAP's IR length and takes
//    one value of at most 64 bits.
//  - `drscan` shifts any number of fields of any length and returns each field's TDO,
//    but only on a TAP that is out of BYPASS in OpenOCD's books: after every
//    Test-Logic-Reset OpenOCD marks all TAPs as bypassed until an `irscan` names one,
//    and a `drscan` before that trips an assertion that aborts OpenOCD.
//  - `svf` shifts IR and DR scans of any length and compares TDO (a mismatch logs the
//    bits read, which `capture` returns), but always starts with Test-Logic-Reset.
// So the backend declares the whole chain as one TAP, "pinloom.chain", with a 64-bit
// IR, and overrides `jtag_init` so that OpenOCD neither probes nor re-declares the
// chain. Then:
//  - InitDevice runs an SVF file: its reset is the reset asked for, and two probing IR
//    scans (both leaving every device in BYPASS) measure the chain's total IR length
//    and the pattern its instruction registers capture.
//  - Until the next IR scan the devices hold IDCODE or BYPASS, whose DR scans change
//    nothing, so DR scans run as SVF too: its leading reset is harmless there.
//  - An IR scan of any length runs as one `irscan` of 64 bits whose last bits are
//    what the chain's registers must hold afterwards (the earlier bits pass through
//    and out); its TDO is the measured capture pattern followed by the TDI bits, as
//    every IR scan gives. From then on DR scans run as `drscan` in fields of at most
//    32 bits (the portable field size), read back field by field.
//  - TAP commands (scans between stable states, walks, clocks, TRST) run as SVF
//    statements (STATE, RUNTEST, TRST, SDR with ENDDR) while the chain is fresh, and
//    as pathmove, runtest, sleep, adapter assert/deassert, irscan and drscan with
//    -endstate once an IR scan has run. A walk into Test-Logic-Reset makes the chain
//    fresh again: the next SVF file's own reset performs it.
// Limits: the chain's instruction registers may hold at most 64 bits together, and a
// device whose Capture-IR bits carry status reads that status as of the last init. A
// fresh chain resting in a Pause state between batches passes Capture again (the next
// SVF file starts with a reset). A DR scan after an instruction was loaded by a walk
// alone (Update-IR since the last reset, no IR scan) is refused.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "jtag/batch_adapter.h"

// The Tcl RPC: each command and each answer ends with this byte.
constexpr char kTclRpcTerminator = '\x1a';
// The one TAP the backend declares: the whole chain.
constexpr const char* kChainTapName = "pinloom.chain";
// Its IR length: the widest value `irscan` takes.
constexpr uint32_t kChainTapIrBits = 64;
// The widest field a drscan is given.
constexpr uint32_t kDrscanFieldBits = 32;

// The chain's instruction registers, as measured at init.
struct TChainIr {
  bool Known = false;
  uint32_t Length = 0;           // their bits together, at most kChainTapIrBits
  std::vector<uint8_t> Capture;  // Length bits (0/1), the first out of TDO first
};

// `bits` bits (bit k in bit k mod 8 of byte k div 8) as hexadecimal, most significant
// digit first, exactly (bits + 3) / 4 digits: SVF's and Tcl's notation.
std::string BitsToHex(const uint8_t* data, uint32_t bits);
// The reverse: reads `bits` bits from hexadecimal (with or without "0x") into `out`
// (BytesForBits(bits) bytes, overwritten). False when the text is no hex number or has
// bits set beyond `bits`.
bool HexToBits(std::string_view hex, uint32_t bits, uint8_t* out);

// The field arguments of a drscan: "32 0x... 32 0x... n 0x...".
std::string DrscanFields(const uint8_t* tdi, uint32_t bits);
// Reads a drscan's answer (one hex value per field, as DrscanFields split it) into
// `tdo`. False when malformed.
bool ReadDrscanAnswer(std::string_view answer, uint32_t bits, uint8_t* tdo);

// One SVF command line: "SDR n TDI (..);" or "SIR ...", with "TDO (0..0) MASK (f..f)"
// when the scan reads, so that OpenOCD reports every bit it reads that is not 0.
std::string SvfScanLine(bool instruction, uint32_t bits, const uint8_t* tdi, bool read);
// Reads, from the log an svf run printed, the TDO of the scan on SVF line `line`
// ("tdo check error at line N" followed by "READ = 0x..."); a scan OpenOCD did not
// report read all zeros. False when the report is malformed.
bool ReadSvfScan(std::string_view log, uint32_t line, uint32_t bits, uint8_t* tdo);

// The SVF file InitDevice runs: the reset, two IR probes, the reset again, Idle.
std::string ChainProbeSvf();
// The chain's instruction registers from the probe's log.
TChainIr ReadChainProbe(std::string_view log);

// An IR scan on a chain whose registers are `ir`: the 64-bit irscan value that leaves
// them as the scan would, and (when `tdo` is not null) the bits the scan shifts out.
// The scan shifts out `held` first (ir.Length bits, 0/1 each: what the registers' shift
// stages hold; the capture pattern when empty), then its own bits.
uint64_t IrscanValueFor(const TChainIr& ir, const uint8_t* tdi, uint32_t bits, uint8_t* tdo,
                        const std::vector<uint8_t>& held = {});

// What the backend knows of the chain from batch to batch.
struct TChainState {
  TChainIr Ir;
  bool Fresh = true;  // no IR scan and no instruction loaded since the last reset
  // OpenOCD's view: after a reset it takes its TAP for bypassed (drscan would abort it)
  // until an irscan.
  bool Bypassed = true;
  // What the IR shift stages hold (0/1 per bit), empty while it is the capture pattern.
  std::vector<uint8_t> IrHeld;
  bool HasTrst = false;  // OpenOCD's reset configuration drives TRST
};

// Where the read-back of one reading scan comes from.
struct TReadStep {
  enum TSource : uint8_t { Svf, Drscan, Computed } Source;
  size_t Piece = 0;   // of the answer (Svf, Drscan)
  uint32_t Line = 0;  // of its SVF file (Svf)
  uint32_t Bits = 0;
  size_t Out = 0;              // byte offset in the batch's read-back
  std::vector<uint8_t> Bytes;  // Computed: the read-back itself
};

// One batch as one RPC message: a Tcl script, the SVF files it runs (file k must be
// written to BatchSvfPath(dir, k) before it runs) and where each read comes from.
struct TBatchScript {
  std::string Tcl;
  std::vector<std::string> Svf;
  std::vector<TReadStep> Reads;
  TChainState After;
  std::string Refused;  // why the batch cannot run on OpenOCD ("" when it can)
};
std::string BatchSvfPath(const std::string& dir, size_t k);
TBatchScript BuildBatchScript(std::span<const TScanRequest> scans, const TChainState& before,
                              const std::string& svfDir);

// Wraps a script so that its answer starts with "OK" or, when a command failed, with
// "ERR" and the Tcl error text; the pieces the script appended follow, each ended
// by kPieceSeparator.
constexpr char kPieceSeparator = '\x1f';
std::string GuardedScript(const std::string& body);
// Splits a guarded script's answer. False when it is neither OK nor ERR; for ERR
// `pieces` holds the error text alone.
bool SplitGuardedAnswer(std::string_view answer, bool* ok, std::vector<std::string>* pieces);

// Stores each read scan's TDO from a batch's answer pieces into `tdo` (read scans one
// after the other, each starting at a byte boundary). False when malformed.
bool ReadBatchAnswer(const TBatchScript& script, const std::vector<std::string>& pieces,
                     std::span<uint8_t> tdo);
