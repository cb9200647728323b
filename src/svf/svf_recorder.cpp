/*
 * Writes a job's JTAG traffic as an SVF file. Scans and TAP commands are first held in a queue, so
 * checks reported later through Expect can still attach TDO and MASK to them, and each new Hold
 * writes out the held items already marked Sent. The header, with the starting frequency and the
 * reset ENDIR/ENDDR/HIR/TIR/HDR/TDR statements, is written lazily before the first statement.
 * ENDIR and ENDDR are emitted only when a scan needs end states other than the last ones written.
 * Between BeginWait and its matching EndWait every scan and TAP command is dropped, the wait being
 * queued as one RUNTEST; Finish flushes everything and closes the file.
 */
#include "svf/svf_recorder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/bit_ops.h"
#include "platform/pinloom_error.h"
#include "platform/version_info.h"
#include "svf/svf_hex.h"

namespace {

constexpr const char* kHeader[] = {
    "! Recorded by Pinloom: every scan of the job, as it went to the chain.",
    "! The scans are whole-chain SIR/SDR, the other devices' BYPASS bits in place, so",
    "! HIR/TIR/HDR/TDR stay 0: Pinloom's chain detection scans the whole chain, which",
    "! headers and trailers around one device cannot express, and a player replays the",
    "! scans as they are without knowing the chain.",
    "! TDO and MASK: the values the job checked (IDCODEs, a flash's identification,",
    "! verify reads). RUNTEST: a wait on a flash for its maximum time, where the job",
    "! polled the flash's status.",
};

// Scientific notation with six decimals, as FREQUENCY and SEC take it: 12000000 becomes
// "1.200000E+07".
std::string Real(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6E", value);
  return text;
}

std::string Name(TTapState s) {
  return std::string(TapStateShortName(s));
}

}  // namespace

TSvfRecorder::TSvfRecorder(const std::string& path, uint32_t hz)
    : path_(path), out_(path, std::ios::binary | std::ios::trunc), hz_(hz) {
  if (!out_) {
    throw EPinloomError("Cannot write the SVF recording " + path + ": " + std::strerror(errno));
  }
}

// Finish's result is dropped here; a caller that needs to know whether the file reached the disk
// calls Finish itself first.
TSvfRecorder::~TSvfRecorder() {
  Finish();
}

bool TSvfRecorder::Finish(const std::string& note) {
  // A second call writes nothing and only reports the stream's state.
  if (finished_) return !out_.fail();
  finished_ = true;
  Header();
  WriteHeld(true);
  if (!note.empty()) out_ << "! " << note << "\n";
  out_.close();
  return !out_.fail();
}

void TSvfRecorder::Header() {
  if (headerDone_) return;
  headerDone_ = true;
  out_ << "! Pinloom " << GetAppVersion() << "\n";
  for (const char* line : kHeader) out_ << line << "\n";
  // One statement a line: some players read no more than one from a line.
  if (hz_ > 0) Frequency(hz_);
  out_ << "TRST OFF;\nENDIR IDLE;\nENDDR IDLE;\nHIR 0;\nTIR 0;\nHDR 0;\nTDR 0;\n";
}

void TSvfRecorder::Frequency(uint32_t hz) {
  out_ << "FREQUENCY " << Real(hz) << " HZ;\n";
  writtenHz_ = hz;
}

void TSvfRecorder::Reset(uint32_t hz) {
  if (finished_) return;
  // Before the header exists, hz_ takes the new clock first, so the header's FREQUENCY already
  // carries it. writtenHz_ then matches, leaving no second FREQUENCY line.
  if (!headerDone_) hz_ = hz;
  Header();
  WriteHeld(true);
  hz_ = hz;
  if (hz != writtenHz_) Frequency(hz);
  out_ << "STATE RESET;\nSTATE IDLE;\n";
}

void TSvfRecorder::Clock(uint32_t hz) {
  if (finished_) return;
  Header();
  // Held items go out before the FREQUENCY, so the scans made at the old clock stay ahead of it in
  // the file.
  WriteHeld(true);
  hz_ = hz;
  if (hz != writtenHz_) Frequency(hz);
}

void TSvfRecorder::Scan(uint64_t serial, bool instruction, uint32_t bits, const uint8_t* tdi) {
  TItem item{TItem::Scan, serial, {}, {tdi, tdi + BytesForBits(bits)}, {}, {}, false, false, 0};
  item.Command.Instruction = instruction;
  item.Command.Bits = bits;
  Hold(std::move(item));
}

void TSvfRecorder::TapCommand(uint64_t serial, const TTapCommand& command) {
  const bool data = command.Op == TTapOp::Scan || command.Op == TTapOp::Walk;
  TItem item{TItem::Tap, serial, command, {}, {}, {}, false, false, 0};
  if (data) item.Data.assign(command.Data, command.Data + BytesForBits(command.Bits));
  // The command's Data points at the caller's bytes, which were copied into item.Data above; the
  // pointer is cleared so no held item keeps it.
  item.Command.Data = nullptr;
  Hold(std::move(item));
}

void TSvfRecorder::Hold(TItem item) {
  // The polls of a flash wait stand for the wait itself.
  if (finished_ || waits_ > 0) return;
  Header();
  // What was sent before is complete now: the job tells its checks before its next scan.
  WriteHeld(false);
  held_.push_back(std::move(item));
}

void TSvfRecorder::Sent() {
  for (TItem& item : held_) item.Sent = true;
}

// Only a still-held Scan item with this serial and a bit inside its length takes the check; once
// the item is written, or for a Tap item, the check is silently dropped. The first check zeroes
// Expected and Mask, so bits never checked stay masked out.
void TSvfRecorder::Expect(uint64_t serial, uint32_t bit, bool value) {
  for (TItem& item : held_) {
    if (item.Serial != serial || item.Kind != TItem::Scan || bit >= item.Command.Bits) continue;
    if (!item.Checked) {
      item.Checked = true;
      item.Expected.assign(item.Data.size(), 0);
      item.Mask.assign(item.Data.size(), 0);
    }
    PutBit(item.Expected.data(), bit, value);
    PutBit(item.Mask.data(), bit, true);
    return;
  }
}

void TSvfRecorder::BeginWait(double seconds) {
  if (waits_++ == 0 && !finished_) {
    Header();
    // Queued already marked sent, so the next Hold writes it out ahead of the scans that follow
    // the wait.
    TItem wait{TItem::Wait, 0, {}, {}, {}, {}, false, true, seconds};
    held_.push_back(std::move(wait));
  }
}

void TSvfRecorder::EndWait() {
  if (waits_ > 0) --waits_;
}

void TSvfRecorder::WriteHeld(bool all) {
  while (!held_.empty() && (all || held_.front().Sent)) {
    Write(held_.front());
    held_.pop_front();
  }
}

void TSvfRecorder::Write(const TItem& item) {
  switch (item.Kind) {
    case TItem::Scan:
      EndStates(TTapState::RunTestIdle, TTapState::RunTestIdle);
      WriteScan(item);
      return;
    case TItem::Tap:
      WriteTap(item.Command);
      if (item.Command.Op == TTapOp::Walk) {
        // STATE: the levels as the states they pass.
        TTapState at = item.Command.From;
        out_ << "STATE";
        for (uint32_t k = 0; k < item.Command.Bits; ++k) {
          at = NextTapState(at, GetBit(item.Data.data(), k));
          out_ << " " << Name(at);
        }
        out_ << ";\n";
      } else if (item.Command.Op == TTapOp::Scan) {
        const bool ir = item.Command.Instruction;
        // An IR scan sets ENDIR to its end state and keeps the last ENDDR, and a DR scan does the
        // reverse, so only the changed one is written.
        EndStates(ir ? item.Command.To : endIr_, ir ? endDr_ : item.Command.To);
        WriteScan(item);
      }
      return;
    case TItem::Wait:
      WriteWait(item.Seconds);
      return;
  }
}

void TSvfRecorder::WriteScan(const TItem& item) {
  const uint32_t bits = item.Command.Bits;
  out_ << (item.Command.Instruction ? "SIR " : "SDR ") << bits << " TDI ("
       << SvfHex(item.Data, bits) << ")";
  if (item.Checked) {
    out_ << " TDO (" << SvfHex(item.Expected, bits) << ") MASK (" << SvfHex(item.Mask, bits) << ")";
  }
  out_ << ";\n";
}

void TSvfRecorder::WriteTap(const TTapCommand& c) {
  switch (c.Op) {
    case TTapOp::Clocks:
      out_ << "RUNTEST " << Name(c.From) << " " << c.Cycles << " TCK";
      if (c.MinMicroseconds > 0)
        out_ << " " << Real(static_cast<double>(c.MinMicroseconds) / 1e6) << " SEC";
      out_ << " ENDSTATE " << Name(c.From) << ";\n";
      return;
    case TTapOp::Trst:
      out_ << (c.Assert ? "TRST ON;\n" : "TRST OFF;\n");
      return;
    case TTapOp::Scan:
    case TTapOp::Walk:
      return;  // written by the caller with their data
  }
}

void TSvfRecorder::WriteWait(double seconds) {
  // Clocks at the recorded frequency that last the time, and the time itself for
  // players that run faster.
  const auto cycles = static_cast<uint64_t>(std::ceil(seconds * std::max(hz_, 1u)));
  out_ << "RUNTEST IDLE " << cycles << " TCK " << Real(seconds) << " SEC ENDSTATE IDLE;\n";
}

void TSvfRecorder::EndStates(TTapState ir, TTapState dr) {
  // Only changed end states are written; endIr_ and endDr_ track what the file has said so far.
  if (ir != endIr_) out_ << "ENDIR " << Name(ir) << ";\n";
  if (dr != endDr_) out_ << "ENDDR " << Name(dr) << ";\n";
  endIr_ = ir;
  endDr_ = dr;
}
