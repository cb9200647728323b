/*
 * Plays SVF statements on an adapter by queuing TAP commands in the library and running them in
 * batches. Play pulls statements from the reader and Run dispatches each one by its keyword. A SIR
 * or SDR builds one scan from its header, body and trailer bits and splits it into adapter-sized
 * pieces; each checked scan leaves a TPendingCheck pointing into the batch's read-back. Flush runs
 * the batch when its weight reaches kBatchBytes, before a clock change and at the end, then
 * Compare checks the read-back. Errors thrown by Fail become the result's error, and Finish then
 * restores TRST, Run-Test/Idle and the user's clock.
 */
#include "svf/svf_player.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>

#include "platform/bit_ops.h"
#include "svf/svf_hex.h"

namespace {

// A batch is sent once its queued data (TDI, expected TDO and masks, clocks at a bit
// each) passes this size: large enough that batches, and the round trips of those
// that read, are few; small enough that memory stays flat.
constexpr size_t kBatchBytes = size_t{1} << 20;
// Clocks are queued in commands of at most this many cycles.
constexpr uint64_t kClockChunk = uint64_t{1} << 22;

// The parameters of one kind of scan statement, kept from statement to statement.
struct TScanParams {
  // Each bit vector holds Length bits in BytesForBits(Length) bytes, with the padding bits of the
  // last byte zero.
  uint64_t Length = 0;
  std::vector<uint8_t> Tdi, Tdo, Mask, Smask;
  bool HasTdo = false;  // headers and trailers: checked with every scan
};

// The order must match kKinds, which is indexed by these values.
enum TScanKind { kHir, kTir, kHdr, kTdr, kSir, kSdr, kScanKinds };

struct TKindInfo {
  const char* Name;
  bool Instruction;
  bool Header;  // HIR/HDR/TIR/TDR
};
constexpr std::array<TKindInfo, kScanKinds> kKinds = {{{"HIR", true, true},
                                                       {"TIR", true, true},
                                                       {"HDR", false, true},
                                                       {"TDR", false, true},
                                                       {"SIR", true, false},
                                                       {"SDR", false, false}}};

// A check waiting for its batch: where its bits are in the read-back.
struct TPendingCheck {
  // Line and Statement are kept for the mismatch report; Bits is the whole scan length with header
  // and trailer.
  uint64_t Line;
  std::string Statement;
  uint64_t Bits;
  // Each pair covers one adapter piece of the scan. Appending the pieces in order rebuilds the
  // full TDO read.
  std::vector<std::pair<size_t, uint32_t>> Segments;  // (byte offset, bits)
  // Expected and Mask span all Bits bits. Parts without TDO are zero in Mask, so they are never
  // compared.
  std::vector<uint8_t> Expected, Mask;
};

}  // namespace

class TSvfPlayer::TImpl {
 public:
  // hz_ is derived from the divisor before any command, for RunTest's time estimate. If the
  // library leaves hz at 0, RunTest divides by 1 instead.
  TImpl(TJtagLibrary& library, FTC_HANDLE handle, uint32_t clockDivisor)
      : library_(library), handle_(handle), userDivisor_(clockDivisor) {
    uint32_t hz = 0;
    library_.JTAG_GetClock(clockDivisor, &hz);
    hz_ = hz;
  }

  // options_ points at the caller's options for the length of the play.
  TSvfResult Play(TSvfReader& reader, const TSvfPlayOptions& options) {
    options_ = &options;
    result_ = {};
    try {
      // The loop ends on stop_ (a mismatch without KeepGoing, or Stop), on a cancel, or at the end
      // of the file.
      while (!stop_) {
        if (options.Cancelled && options.Cancelled()) {
          result_.Cancelled = true;
          break;
        }
        std::optional<TSvfStatement> statement = reader.Next();
        if (!statement) break;
        line_ = statement->Line;
        Run(*statement);
        // Only statements that ran without throwing are counted.
        ++result_.Statements;
        if (options.Progress) options.Progress(result_.Statements, reader.BytesRead());
      }
      // This sends whatever is still queued, including after a cancel, so the checks already
      // queued are compared.
      Flush();
    } catch (const ESvfError& e) {
      Stop(e.Line(), e.what());
    } catch (const std::exception& e) {  // the file could not be read on
      Stop(line_, e.what());
    }
    Finish();
    result_.Ok = result_.Error.empty() && !result_.Cancelled && result_.MismatchCount == 0;
    return result_;
  }

 private:
  // ---- Statements ----
  void Run(const TSvfStatement& s) {
    // Scan keywords are tried first through kKinds. Fail does not return, so an unsupported PIO
    // statement never reaches the unknown-statement error.
    const std::string& keyword = s.Keyword();
    for (int kind = 0; kind < kScanKinds; ++kind) {
      if (keyword == kKinds[kind].Name) return ScanStatement(static_cast<TScanKind>(kind), s);
    }
    if (keyword == "ENDIR" || keyword == "ENDDR")
      return EndState(s, keyword == "ENDIR" ? endIr_ : endDr_);
    if (keyword == "STATE") return State(s);
    if (keyword == "RUNTEST") return RunTest(s);
    if (keyword == "FREQUENCY") return Frequency(s);
    if (keyword == "TRST") return Trst(s);
    if (keyword == "PIOMAP" || keyword == "PIO") {
      Fail(keyword + ": parallel vectors (PIO, PIOMAP) are not supported");
    }
    Fail("unknown statement " + keyword);
  }

  // After the length, the words come in name and hex pairs, each field at most once. Example: "SDR
  // 8 TDI (A5) MASK (FF)".
  void ScanStatement(TScanKind kind, const TSvfStatement& s) {
    const TKindInfo& info = kKinds[kind];
    const std::vector<TSvfWord>& w = s.Words;
    if (w.size() < 2 || w[1].IsHex) Fail(std::string(info.Name) + " without a length");
    const uint64_t length = Length(w[1].Text, info.Name);
    const std::string name = std::string(info.Name) + " " + w[1].Text;
    const THexDigits* given[4] = {};  // TDI, TDO, MASK, SMASK
    static constexpr const char* kFields[4] = {"TDI", "TDO", "MASK", "SMASK"};
    for (size_t k = 2; k < w.size(); k += 2) {
      const auto field = std::find(std::begin(kFields), std::end(kFields), w[k].Text);
      if (w[k].IsHex || field == std::end(kFields)) Fail(name + ": unknown word " + WordText(w[k]));
      if (k + 1 >= w.size() || !w[k + 1].IsHex)
        Fail(name + ": " + w[k].Text + " without a hex string");
      const size_t f = static_cast<size_t>(field - std::begin(kFields));
      if (given[f] != nullptr) Fail(name + ": " + w[k].Text + " given twice");
      given[f] = &w[k + 1].Hex;
    }
    TScanParams& p = params_[kind];
    const bool sameLength = length == p.Length;
    // A SIR or SDR whose length differs from the last one of its kind must give TDI. A length of 0
    // needs none, and header and trailer statements never do.
    if (given[0] == nullptr && !sameLength && length > 0 && !info.Header) {
      Fail(name + ": TDI must be given when the length changes (it was " +
           std::to_string(p.Length) + ")");
    }
    // A field given takes its hex string; one not given keeps its value while the
    // length stays, else takes its default: all ones, but TDI of a data header or
    // trailer (0; an instruction one holds BYPASS).
    auto update = [&](std::vector<uint8_t>& field, size_t f, bool ones) {
      if (given[f] != nullptr) {
        field = Bits(*given[f], length, name + ": " + kFields[f]);
      } else if (!sameLength) {
        field = Filled(length, ones);
      }
    };
    // Fields are all ones by default, except TDI of HDR and TDR, which defaults to zeros.
    update(p.Tdi, 0, !info.Header || info.Instruction);
    update(p.Mask, 2, true);
    update(p.Smask, 3, true);
    // TDO is not carried over. A SIR or SDR without TDO checks nothing, while TDI, MASK and SMASK
    // are kept at an unchanged length.
    p.HasTdo = given[1] != nullptr;
    if (p.HasTdo) p.Tdo = Bits(*given[1], length, name + ": TDO");
    p.Length = length;
    // Header and trailer statements only store parameters; they are shifted with the next SIR or
    // SDR.
    if (!info.Header) Scan(info.Instruction, name);
  }

  // The scan of a SIR/SDR just read, wrapped in its header and trailer.
  void Scan(bool instruction, const std::string& name) {
    const TScanParams& head = params_[instruction ? kHir : kHdr];
    const TScanParams& body = params_[instruction ? kSir : kSdr];
    const TScanParams& tail = params_[instruction ? kTir : kTdr];
    // The buffer holds the header first, then the body, then the trailer, each placed at the
    // running offset at.
    const uint64_t total = head.Length + body.Length + tail.Length;
    if (total == 0) Fail(name + ": nothing to shift");
    if (total > kMaxSvfScanBits) {
      Fail(name + ": " + std::to_string(total) + " bits with header and trailer, more than " +
           std::to_string(kMaxSvfScanBits));
    }
    std::vector<uint8_t> tdi(BytesForBits(total), 0);
    std::vector<uint8_t> expected, mask;
    const bool check = head.HasTdo || body.HasTdo || tail.HasTdo;
    if (check) {
      expected.assign(tdi.size(), 0);
      mask.assign(tdi.size(), 0);
    }
    uint64_t at = 0;
    for (const TScanParams* part : {&head, &body, &tail}) {
      CopyBits(part->Tdi.data(), 0, tdi.data(), at, part->Length);
      if (part->HasTdo) {
        CopyBits(part->Tdo.data(), 0, expected.data(), at, part->Length);
        CopyBits(part->Mask.data(), 0, mask.data(), at, part->Length);
      }
      at += part->Length;
    }
    const TTapState pause = instruction ? TTapState::PauseIR : TTapState::PauseDR;
    const TTapState end = instruction ? endIr_ : endDr_;
    // Example: a scan of 2.5 times kMaxAdapterScanBits goes as three pieces. The first two end in
    // Pause, and only the last goes to the end state.
    TPendingCheck pending{line_, name, total, {}, std::move(expected), std::move(mask)};
    // Longer than the adapter scans at once: in pieces through the Pause state, where
    // the shift goes on without an update or a capture.
    for (uint64_t from = 0; from < total; from += kMaxAdapterScanBits) {
      const auto bits =
          static_cast<uint32_t>(std::min<uint64_t>(kMaxAdapterScanBits, total - from));
      std::vector<uint8_t> piece(BytesForBits(bits));
      CopyBits(tdi.data(), from, piece.data(), 0, bits);
      TTapCommand c;
      c.Op = TTapOp::Scan;
      c.Instruction = instruction;
      c.Bits = bits;
      c.Data = piece.data();
      c.Read = check;
      c.From = tap_;
      c.To = from + bits == total ? end : pause;
      // The piece's data starts at the read-back offset queuedRead_, taken before Queue adds this
      // piece's bytes, so each piece starts at a byte boundary.
      if (check) pending.Segments.emplace_back(queuedRead_, bits);
      // The piece's TDI bytes count toward the batch weight.
      Queue(c, piece.size());
    }
    if (check) {
      // Expected and mask bytes also count toward the batch size, because they are held until the
      // flush.
      queuedBytes_ += 2 * pending.Expected.size();
      pending_.push_back(std::move(pending));
    }
    // A full batch is sent at once, so this scan may be compared before the next statement runs.
    FlushIfFull();
  }

  void EndState(const TSvfStatement& s, TTapState& end) {
    if (s.Words.size() != 2) Fail(s.Keyword() + " takes one state");
    // This stores the state in endIr_ or endDr_, whichever the caller passed; it is used by later
    // scans.
    end = StableState(s.Words[1]);
  }

  void State(const TSvfStatement& s) {
    const std::vector<TSvfWord>& w = s.Words;
    if (w.size() < 2) Fail("STATE without a state");
    if (w.size() == 2) {
      // A single state is reached by the default path from the current state.
      WalkTo(StableState(w[1]));
      return;
    }
    // An explicit path: each state one TCK from the one before.
    std::vector<uint8_t> tms(BytesForBits(w.size()), 0);
    // tap_ is the state the already queued commands leave the TAP in, not the live state.
    TTapState at = tap_;
    for (size_t k = 1; k < w.size(); ++k) {
      const TTapState next = AnyState(w[k]);
      if (NextTapState(at, false) == next) {
        PutBit(tms.data(), k - 1, false);
      } else if (NextTapState(at, true) == next) {
        PutBit(tms.data(), k - 1, true);
      } else {
        Fail("STATE: " + std::string(TapStateShortName(next)) + " does not follow " +
             std::string(TapStateShortName(at)));
      }
      at = next;
    }
    if (!IsStableTapState(at)) Fail("STATE: the path must end in RESET, IDLE, DRPAUSE or IRPAUSE");
    TTapCommand c;
    c.Op = TTapOp::Walk;
    c.Data = tms.data();
    c.Bits = static_cast<uint32_t>(w.size() - 1);
    c.From = tap_;
    c.To = at;
    Queue(c, tms.size());
  }

  void RunTest(const TSvfStatement& s) {
    const std::vector<TSvfWord>& w = s.Words;
    size_t k = 1;
    // Hex words and positions past the end read as an empty word, so keyword tests on them never
    // match.
    auto word = [&](size_t i) -> const std::string& {
      static const std::string kNone;
      return i < w.size() && !w[i].IsHex ? w[i].Text : kNone;
    };
    // A leading word is a run state only when it names a known TAP state. Naming one also resets
    // the end state.
    if (k < w.size() && TapStateFromShortName(word(k))) {
      runState_ = StableState(w[k++]);
      runEnd_ = runState_;  // a run state named is the end state too, unless one is given
    }
    uint64_t count = 0;
    double minSeconds = 0;
    bool any = false;
    // A count comes before its unit, so the unit is looked for one word ahead.
    if (k + 1 < w.size() && (word(k + 1) == "TCK" || word(k + 1) == "SCK")) {
      count = Count(Number(w[k]), "RUNTEST count");
      if (word(k + 1) == "SCK" && !sckWarned_) {
        sckWarned_ = true;
        warnings_.push_back("SCK counts are clocked as TCK cycles");
      }
      k += 2;
      any = true;
    }
    if (k + 1 < w.size() && word(k + 1) == "SEC") {
      minSeconds = Number(w[k]);
      k += 2;
      any = true;
      // MAXIMUM is only checked for shape and against the minimum; the wait itself uses only the
      // minimum time.
      if (word(k) == "MAXIMUM") {
        if (k + 2 >= w.size() || word(k + 2) != "SEC")
          Fail("RUNTEST: MAXIMUM without a time in SEC");
        if (Number(w[k + 1]) < minSeconds) Fail("RUNTEST: the maximum time is below the minimum");
        k += 3;
      }
    }
    if (word(k) == "ENDSTATE") {
      if (k + 1 >= w.size()) Fail("RUNTEST: ENDSTATE without a state");
      runEnd_ = StableState(w[k + 1]);
      k += 2;
    }
    if (!any) Fail("RUNTEST without a count or a time");
    if (k != w.size()) Fail("RUNTEST: unexpected " + WordText(w[k]));
    // The wait is the longer of the minimum time and count cycles at the current clock. Example:
    // 1,000,000 TCK at 1 MHz with 0.5 SEC gives 1 s. It is checked against MaxWaitSeconds before
    // anything is queued.
    const double seconds = std::max(minSeconds, static_cast<double>(count) / std::max(hz_, 1u));
    if (seconds > options_->MaxWaitSeconds) {
      Fail("RUNTEST waits " + Decimal(seconds) + " s, more than the limit of " +
           Decimal(options_->MaxWaitSeconds) + " s");
    }
    WalkTo(runState_);
    // The time is rounded up, so 0.0000015 s waits 2 µs.
    const auto micros = static_cast<uint64_t>(std::ceil(minSeconds * 1e6));
    // The cycles are split into kClockChunk pieces, and only the last piece carries the minimum
    // time. Example: 2^22 + 5 cycles go as 2^22, then 5. A count of 0 still queues one empty
    // Clocks command that carries the wait. Each cycle weighs a bit.
    for (uint64_t left = count;;) {
      const uint64_t n = std::min(left, kClockChunk);
      left -= n;
      TTapCommand c;
      c.Op = TTapOp::Clocks;
      c.From = c.To = tap_;
      c.Cycles = n;
      c.MinMicroseconds = left == 0 ? micros : 0;
      Queue(c, n / 8);
      FlushIfFull();
      if (left == 0) break;
    }
    WalkTo(runEnd_);
  }

  void Frequency(const TSvfStatement& s) {
    const std::vector<TSvfWord>& w = s.Words;
    uint32_t divisor = 0;
    // FREQUENCY with no value keeps divisor 0, the fastest clock.
    if (w.size() != 1) {
      if (w.size() != 3 || w[2].Text != "HZ") Fail("FREQUENCY takes a number of HZ");
      const double hz = Number(w[1]);
      TClockMode mode;
      library_.GetClockMode(handle_, &mode);
      // The fastest clock at most the file's: TCK = base / (1 + divisor).
      const double needed = std::ceil(mode.BaseHz / std::max(hz, 1e-9)) - 1;
      if (needed > kMaxClockDivisor) {
        Fail("FREQUENCY " + Decimal(hz) + " HZ is below the adapter's slowest clock (" +
             std::to_string(ClockHzForDivisor(kMaxClockDivisor, mode.BaseHz)) + " Hz)");
      }
      divisor = static_cast<uint32_t>(std::max(needed, 0.0));
    }
    // Queued commands are flushed first, so they run at the old clock.
    Flush();
    SetClock(divisor);
  }

  void Trst(const TSvfStatement& s) {
    if (s.Words.size() != 2) Fail("TRST takes ON, OFF, Z or ABSENT");
    const std::string& mode = s.Words[1].Text;
    if (mode == "ABSENT") {
      // After ABSENT, any later ON, OFF or Z fails.
      trstAbsent_ = true;
      return;
    }
    if (mode != "ON" && mode != "OFF" && mode != "Z")
      Fail("TRST " + WordText(s.Words[1]) + ": ON, OFF, Z or ABSENT");
    if (trstAbsent_) Fail("TRST " + mode + " after TRST ABSENT");
    const bool assert = mode == "ON";
    if (assert && !library_.HasTrst(handle_)) Fail("TRST ON: the adapter drives no TRST line");
    // Released (OFF, Z) the line is left alone where the adapter has none.
    if (!library_.HasTrst(handle_)) return;
    TTapCommand c;
    c.Op = TTapOp::Trst;
    c.Assert = assert;
    Queue(c, 0);
    // Finish uses this to release the line at the end of the play.
    trstAsserted_ = assert;
    // Queue leaves tap_ alone for Trst commands, so it is set here: asserting TRST resets the TAP.
    if (assert) tap_ = TTapState::TestLogicReset;
  }

  // ---- Words ----
  static std::string WordText(const TSvfWord& w) { return w.IsHex ? "(hex string)" : w.Text; }

  double Number(const TSvfWord& w) const {
    char* end = nullptr;
    // The whole word must parse as a finite, non-negative number; a hex word is always rejected.
    const double value = w.IsHex ? NAN : std::strtod(w.Text.c_str(), &end);
    if (w.IsHex || end == w.Text.c_str() || *end != '\0' || !std::isfinite(value) || value < 0) {
      Fail("not a number: " + WordText(w));
    }
    return value;
  }
  uint64_t Count(double value, const std::string& what) const {
    // The 1e18 bound keeps the conversion within uint64_t.
    if (value != std::floor(value) || value > 1e18)
      Fail(what + " is no whole number: " + Decimal(value));
    return static_cast<uint64_t>(value);
  }
  // Lengths must be whole, non-negative numbers and at most kMaxSvfScanBits.
  uint64_t Length(const std::string& text, const std::string& kind) const {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || !std::isfinite(value) || value < 0 ||
        value != std::floor(value)) {
      Fail(kind + ": the length " + text + " is no whole number");
    }
    if (value > static_cast<double>(kMaxSvfScanBits)) {
      Fail(kind + " " + text + ": longer than the limit of " + std::to_string(kMaxSvfScanBits) +
           " bits");
    }
    return static_cast<uint64_t>(value);
  }
  TTapState AnyState(const TSvfWord& w) const {
    const std::optional<TTapState> state = w.IsHex ? std::nullopt : TapStateFromShortName(w.Text);
    if (!state) Fail("unknown state " + WordText(w));
    return *state;
  }
  TTapState StableState(const TSvfWord& w) const {
    const TTapState state = AnyState(w);
    if (!IsStableTapState(state))
      Fail(w.Text + " is no stable state (RESET, IDLE, DRPAUSE, IRPAUSE)");
    return state;
  }
  // A hex string's bits; an error when it sets bits beyond the length.
  std::vector<uint8_t> Bits(const THexDigits& hex, uint64_t length, const std::string& what) const {
    std::vector<uint8_t> bits(BytesForBits(length), 0);
    for (size_t d = 0; d < hex.Count(); ++d) {
      const uint8_t value = hex.Digit(d);
      if (value == 0) continue;
      const uint64_t first = 4 * uint64_t{d};
      const uint64_t room = first < length ? length - first : 0;
      const unsigned inLength = room >= 4 ? 0xF : (1u << room) - 1;
      if ((value & ~inLength) != 0) Fail(what + " has bits set beyond the length");
      bits[first / 8] |= static_cast<uint8_t>(value << (first % 8));
    }
    return bits;
  }
  static std::vector<uint8_t> Filled(uint64_t length, bool ones) {
    std::vector<uint8_t> bits(BytesForBits(length), ones ? 0xFF : 0x00);
    // The padding bits are cleared; for example, length 5 with ones leaves the last byte at 0x1F.
    if (length % 8 != 0) bits.back() &= static_cast<uint8_t>((1u << (length % 8)) - 1);
    return bits;
  }
  static std::string Decimal(double value) {
    char text[32];
    // %g gives at most six significant digits.
    std::snprintf(text, sizeof text, "%g", value);
    return text;
  }

  // ---- The adapter ----
  void WalkTo(TTapState to) {
    // When there is no default path, or the TAP is already there, Count is 0 and nothing is
    // queued.
    const TTmsPath path = DefaultTapPath(tap_, to).value_or(TTmsPath{});
    if (path.Count == 0) return;
    uint8_t tms[4];
    // The packed TMS bits are split into bytes, lowest byte first.
    for (int b = 0; b < 4; ++b) tms[b] = static_cast<uint8_t>(path.Tms >> (8 * b));
    TTapCommand c;
    c.Op = TTapOp::Walk;
    c.Data = tms;
    c.Bits = path.Count;
    c.From = tap_;
    c.To = to;
    Queue(c, 0);
  }

  void Queue(const TTapCommand& c, size_t weight) {
    const FTC_STATUS status = library_.JTAG_AddDeviceTapCmd(handle_, c);
    if (status != FTC_SUCCESS) {
      Fail("the adapter refused a command (status " + std::to_string(status) + ")");
    }
    // batchLine_ records the line of the batch's first command for the adapter failure message in
    // Flush.
    if (queued_ == 0) batchLine_ = line_;
    ++queued_;
    queuedBytes_ += weight;
    if (c.Op == TTapOp::Scan && c.Read) queuedRead_ += BytesForBits(c.Bits);
    // Every command except Trst moves tap_ to its end state.
    tap_ = c.Op == TTapOp::Trst ? tap_ : c.To;
  }

  void FlushIfFull() {
    if (queuedBytes_ >= kBatchBytes) Flush();
  }

  // Sends the queue and compares its checks.
  void Flush() {
    if (queued_ == 0) return;
    // The read-back buffer is sized from queuedRead_, which matches the offsets stored in the
    // pending checks.
    std::vector<uint8_t> read(queuedRead_);
    uint32_t returned = 0;
    const FTC_STATUS status = library_.JTAG_ExecuteCmdSequence(
        handle_, read.data(), static_cast<uint32_t>(read.size()), &returned);
    const uint64_t first = batchLine_;
    // The batch state is cleared before the status is checked, so a failed batch leaves an empty
    // queue behind.
    queued_ = 0;
    queuedBytes_ = 0;
    queuedRead_ = 0;
    std::vector<TPendingCheck> checks = std::move(pending_);
    pending_.clear();
    if (status != FTC_SUCCESS) {
      // linkLost_ makes Finish skip the TAP and TRST commands and only try the clock.
      linkLost_ = true;
      Fail("the adapter failed (status " + std::to_string(status) + ") running the statements " +
           (first == line_ ? "of line " + std::to_string(line_)
                           : "of lines " + std::to_string(first) + " to " + std::to_string(line_)));
    }
    // Without KeepGoing the first mismatch ends the play: later checks are not told.
    for (const TPendingCheck& check : checks) {
      if (result_.MismatchCount > 0 && !options_->KeepGoing) break;
      Compare(check, read);
    }
  }

  void Compare(const TPendingCheck& check, const std::vector<uint8_t>& read) {
    ++result_.Checks;
    // The pieces are copied back to back to rebuild the whole scan. The padding bits are zero in
    // Expected and Mask, so they never cause a mismatch.
    std::vector<uint8_t> actual(BytesForBits(check.Bits), 0);
    uint64_t at = 0;
    for (const auto& [offset, bits] : check.Segments) {
      CopyBits(read.data() + offset, 0, actual.data(), at, bits);
      at += bits;
    }
    bool same = true;
    for (size_t b = 0; b < actual.size() && same; ++b) {
      same = ((actual[b] ^ check.Expected[b]) & check.Mask[b]) == 0;
    }
    if (same) return;
    ++result_.MismatchCount;
    // Every mismatch is counted, but only the first kMaxReportedMismatches are kept, as hex text.
    if (result_.Mismatches.size() < TSvfResult::kMaxReportedMismatches) {
      result_.Mismatches.push_back({check.Line, check.Statement, SvfHex(check.Expected, check.Bits),
                                    SvfHex(actual, check.Bits), SvfHex(check.Mask, check.Bits)});
    }
    if (!options_->KeepGoing) stop_ = true;
  }

  void SetClock(uint32_t divisor) {
    uint32_t hz = 0;
    // divisor_ and hz_ change only when the adapter accepts the clock.
    if (library_.JTAG_SetClock(handle_, divisor, &hz) != FTC_SUCCESS)
      Fail("the adapter refused the clock");
    divisor_ = divisor;
    hz_ = hz;
  }

  // Back to how the program found the adapter: TAP in Run-Test/Idle, TRST released, the
  // user's clock; after a lost link only the clock is tried.
  void Finish() {
    try {
      if (!linkLost_) {
        if (trstAsserted_) {
          TTapCommand c;
          c.Op = TTapOp::Trst;
          Queue(c, 0);
        }
        WalkTo(TTapState::RunTestIdle);
        Flush();
      }
      if (divisor_ != userDivisor_) SetClock(userDivisor_);
    } catch (const ESvfError& e) {
      // An error already recorded is kept; a failure while restoring is reported only when the
      // play had none.
      if (result_.Error.empty()) Stop(e.Line(), e.what());
    }
    // Warnings are copied on every path, including after errors.
    result_.Warnings = warnings_;
  }

  void Stop(uint64_t line, const std::string& why) {
    result_.Error = why;
    result_.ErrorLine = line;
    stop_ = true;
  }

  // Fail throws ESvfError with the current statement's line, which Play catches into the result.
  [[noreturn]] void Fail(const std::string& what) const { throw ESvfError(line_, what); }

  TJtagLibrary& library_;
  FTC_HANDLE handle_;
  uint32_t userDivisor_;
  // divisor_ starts at the user's divisor, so Finish sets the clock again only after a FREQUENCY
  // changed it.
  uint32_t divisor_ = userDivisor_;
  uint32_t hz_ = 0;
  const TSvfPlayOptions* options_ = nullptr;
  TSvfResult result_;
  bool stop_ = false;
  uint64_t line_ = 0;

  // Indexed by TScanKind; the parameters stay in effect from statement to statement for the whole
  // play.
  std::array<TScanParams, kScanKinds> params_;
  // The play assumes the TAP starts in Run-Test/Idle.
  TTapState tap_ = TTapState::RunTestIdle;
  TTapState endIr_ = TTapState::RunTestIdle;
  TTapState endDr_ = TTapState::RunTestIdle;
  TTapState runState_ = TTapState::RunTestIdle;
  TTapState runEnd_ = TTapState::RunTestIdle;
  bool trstAbsent_ = false;
  bool trstAsserted_ = false;
  bool sckWarned_ = false;
  bool linkLost_ = false;
  std::vector<std::string> warnings_;

  // queued_ counts commands, queuedBytes_ the batch weight checked against kBatchBytes, and
  // queuedRead_ the read-back bytes.
  size_t queued_ = 0;
  size_t queuedBytes_ = 0;
  size_t queuedRead_ = 0;
  uint64_t batchLine_ = 0;
  std::vector<TPendingCheck> pending_;
};

TSvfPlayer::TSvfPlayer(TJtagLibrary& library, FTC_HANDLE handle, uint32_t clockDivisor)
    : impl_(std::make_unique<TImpl>(library, handle, clockDivisor)) {}

TSvfPlayer::~TSvfPlayer() = default;

TSvfResult TSvfPlayer::Play(TSvfReader& reader, const TSvfPlayOptions& options) {
  return impl_->Play(reader, options);
}
