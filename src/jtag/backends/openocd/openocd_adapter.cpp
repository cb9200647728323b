/*
 * Drives one OpenOCD process per opened adapter entry through its Tcl RPC port, and runs JTAG scan
 * batches as SVF files that OpenOCD plays. Start launches OpenOCD on a loopback Tcl port,
 * connects, checks that the configuration declares only the chain TAP, reads whether reset drives
 * TRST, and makes a private directory; OpenEx keeps that session under a handle. InitDevice must
 * succeed before RunScans: it sets the clock, measures the chain's instruction registers with a
 * probe SVF and marks the session Ready. Every RPC call goes through Run, which ends the session's
 * OpenOCD on a transport failure and reports OpenOCD's "Error:" lines.
 */
#include "jtag/backends/openocd/openocd_adapter.h"

#include <poll.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "jtag/backends/openocd/openocd_process.h"
#include "jtag/backends/openocd/openocd_rpc.h"

namespace fs = std::filesystem;

namespace {

// The highest speed in kHz that KhzFor hands OpenOCD.
constexpr uint32_t kMaxKhz = kBaseClockHz / 1000;
// Extra time an answer may take per bit shifted: 10 µs, a TCK of 100 kHz.
constexpr uint64_t kMicrosecondsPerBit = 10;

// Trailing CR and LF are ignored before the last line is cut out: for "a\nb\r\n", end is 2 and
// start is 1, giving "b". Text made only of line ends, or empty text, gives "".
std::string LastLine(const std::string& text) {
  const size_t end = text.find_last_not_of("\r\n");
  if (end == std::string::npos) return "";
  const size_t start = text.find_last_of('\n', end);
  return text.substr(start == std::string::npos ? 0 : start + 1,
                     end + 1 - (start == std::string::npos ? 0 : start + 1));
}

// A private directory for the SVF files of one session ("" when none can be made).
std::string MakePrivateDirectory() {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  // The path is quoted with braces in Tcl: keep to a plain one.
  if (ec || base.string().find_first_of("{}\\") != std::string::npos) base = "/tmp";
  std::string pattern = (base / "pinloom-openocd-XXXXXX").string();
  // mkdtemp replaces the XXXXXX inside the buffer of `pattern`, so on success the string holds the
  // path of the directory it created, which only the owner may enter.
  return mkdtemp(pattern.data()) != nullptr ? pattern : "";
}

}  // namespace

// One per open handle. Destroying it stops OpenOCD before the directory with the SVF files is
// removed.
struct TOpenOcdAdapter::TSession {
  std::string Name;
  std::unique_ptr<TOpenOcdProcess> Process;
  TTclRpcClient Rpc;
  std::string Dir;  // private directory for the SVF files
  TChainState Chain;
  bool Ready = false;  // reset by InitDevice, and no batch has failed since

  std::string SvfPath() const { return Dir + "/probe.svf"; }
  // Clearing Ready makes RunScans refuse the session; once the RPC link is closed, InitDevice and
  // SetClock answer FTC_DEVICE_NOT_OPENED.
  void End() {
    Rpc.Disconnect();
    if (Process) Process->Stop();
    Ready = false;
  }
  ~TSession() {
    End();
    if (!Dir.empty()) {
      std::error_code ec;
      fs::remove_all(Dir, ec);
    }
  }
};

// GDB and telnet are off and the Tcl port is bound to loopback only. The adapter configuration
// comes first, as inline commands or a file for -f; the transport, speed and single chain TAP
// follow; an empty jtag_init replaces the default one, and init comes last.
std::vector<std::string> OpenOcdArguments(const TOpenOcdAdapterEntry& entry, uint16_t port,
                                          uint32_t khz) {
  std::vector<std::string> args = {"-c", "gdb_port disabled",
                                   "-c", "telnet_port disabled",
                                   "-c", "tcl_port " + std::to_string(port),
                                   "-c", "bindto 127.0.0.1"};
  if (IsOpenOcdCommandText(entry.Config)) {
    args.insert(args.end(), {"-c", entry.Config});
  } else {
    args.insert(args.end(), {"-f", entry.Config});
  }
  // The whole chain as one TAP, never probed: see openocd_protocol.h.
  args.insert(args.end(),
              {"-c", "transport select jtag", "-c", "adapter speed " + std::to_string(khz), "-c",
               "jtag newtap pinloom chain -irlen " + std::to_string(kChainTapIrBits), "-c",
               "proc jtag_init {} {}", "-c", "init"});
  return args;
}

// Keeps only lines starting with "Error: ", with a trailing CR removed, joined by "; ": "Info:
// x\r\nError: a\nError: b" gives "Error: a; Error: b".
std::string OpenOcdErrors(const std::string& output) {
  std::string errors;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("Error: ", 0) == 0) errors += (errors.empty() ? "" : "; ") + line;
    start = end + 1;
  }
  return errors;
}

TOpenOcdAdapter::TOpenOcdAdapter(std::vector<TOpenOcdAdapterEntry> entries, TOpenOcdOptions options)
    : entries_(std::move(entries)), options_(std::move(options)) {}

TOpenOcdAdapter::~TOpenOcdAdapter() = default;

// One entry per configured adapter, with its index as the location; InitDevice and SetClock look
// the entry up as entries_[handle - 1].
std::vector<TAdapterDeviceInfo> TOpenOcdAdapter::ListDevices() {
  std::vector<TAdapterDeviceInfo> out;
  for (size_t k = 0; k < entries_.size(); ++k) {
    out.push_back(ListedAdapter("OpenOCD " + entries_[k].Name, "OOCD", k));
  }
  return out;
}

bool TOpenOcdAdapter::IsOpen(FTC_HANDLE handle) const {
  return sessions_.Find(handle) != nullptr;
}

pid_t TOpenOcdAdapter::ChildPid(FTC_HANDLE handle) const {
  const TSession* s = sessions_.Find(handle);
  return s != nullptr && s->Process ? s->Process->Pid() : -1;
}

// The divisor's clock in Hz is floored to whole kHz and raised to at least 1, then capped by the
// entry's own limit (when nonzero) and by kMaxKhz. For example, 6000000 Hz with MaxKhz 1000 gives
// 1000, and 500 Hz gives 1.
uint32_t TOpenOcdAdapter::KhzFor(const TOpenOcdAdapterEntry& entry, uint32_t clockDivisor) {
  uint32_t khz = std::max(1u, ClockHzForDivisor(clockDivisor) / 1000);
  if (entry.MaxKhz > 0) khz = std::min(khz, entry.MaxKhz);
  return std::min(khz, kMaxKhz);
}

void TOpenOcdAdapter::Report(const TSession& s, const std::string& text) const {
  if (options_.Report) options_.Report("OpenOCD " + s.Name + ": " + text);
}

std::unique_ptr<TOpenOcdAdapter::TSession> TOpenOcdAdapter::Start(
    const TOpenOcdAdapterEntry& entry) {
  using Clock = std::chrono::steady_clock;
  auto s = std::make_unique<TSession>();
  s->Name = entry.Name;
  // The free port may be taken before OpenOCD binds it: then try another.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const uint16_t port = FreeLoopbackPort();
    std::string error;
    s->Process = TOpenOcdProcess::Start(options_.Program,
                                        OpenOcdArguments(entry, port, KhzFor(entry, 0)), &error);
    if (!s->Process) {
      Report(*s, error);
      return nullptr;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(options_.StartTimeoutMs);
    // Waits up to 20 ms at a time for OpenOCD output (or just sleeps when there is no output
    // descriptor) and drains it, so the text is kept for the reasons below.
    while (!s->Rpc.Connect(port) && !s->Process->HasExited() && Clock::now() < deadline) {
      pollfd p{s->Process->OutputFd(), POLLIN, 0};
      poll(&p, p.fd >= 0 ? 1 : 0, 20);
      s->Process->DrainOutput();
    }
    if (s->Rpc.Connected()) break;
    // The session is ended before the output is read back; OutputSince(0) is everything OpenOCD
    // printed since it started.
    s->End();
    const std::string output = s->Process->OutputSince(0);
    if (output.find("Address already in use") != std::string::npos && attempt < 2) continue;
    const std::string errors = OpenOcdErrors(output);
    // The reason given is, in this order: OpenOCD's error lines; else its last output line and how
    // it exited; else the start timeout in whole seconds.
    const std::string why = !errors.empty() ? errors
                            : s->Process->HasExited()
                                ? LastLine(output) + " (" + s->Process->ExitDescription() + ")"
                                : "its RPC port did not open within " +
                                      std::to_string(options_.StartTimeoutMs / 1000) + " s";
    Report(*s, "cannot start: " + why);
    return nullptr;
  }
  // The chain must be the only TAP, else OpenOCD pads the scans for the others.
  std::vector<std::string> names;
  // The whole name list comes back as one piece, so it equals the chain TAP's name only when that
  // TAP stands alone.
  if (Run(*s, GuardedScript("append pl_out [jtag names] \"\\x1f\"\n"), options_.TimeoutMs,
          &names) != FTC_SUCCESS) {
    return nullptr;
  }
  if (names.size() != 1 || names[0] != kChainTapName) {
    Report(*s, "the configuration declares TAPs of its own (" + (names.empty() ? "" : names[0]) +
                   "); give OpenOCD an adapter configuration only");
    return nullptr;
  }
  // Whether its reset configuration drives TRST ("trst_only", "trst_and_srst").
  std::vector<std::string> config;
  if (Run(*s, GuardedScript("append pl_out [reset_config] \"\\x1f\"\n"), options_.TimeoutMs,
          &config) != FTC_SUCCESS) {
    return nullptr;
  }
  // Its first word names the signals: "none", "trst_only", "srst_only", "trst_and_srst".
  s->Chain.HasTrst = config.size() == 1 && (config[0].rfind("trst_only", 0) == 0 ||
                                            config[0].rfind("trst_and_srst", 0) == 0);
  // A failure here, as with the checks above, drops the session, whose destructor stops this
  // OpenOCD.
  s->Dir = MakePrivateDirectory();
  if (s->Dir.empty()) {
    Report(*s, "cannot create a directory for its scan files");
    return nullptr;
  }
  return s;
}

FTC_STATUS TOpenOcdAdapter::OpenEx(const std::string& description, uint32_t locationID,
                                   FTC_HANDLE* handle) {
  // The callback starts the k-th configured entry that the description and location matched.
  return sessions_.OpenListed(ListDevices(), description, locationID, handle,
                              [this](size_t k, std::unique_ptr<TSession>& opened) -> FTC_STATUS {
                                opened = Start(entries_[k]);
                                return opened ? FTC_SUCCESS : FTC_DEVICE_NOT_OPENED;
                              });
}

FTC_STATUS TOpenOcdAdapter::Run(TSession& s, const std::string& script, int timeoutMs,
                                std::vector<std::string>* pieces) {
  TOpenOcdProcess& process = *s.Process;
  // The output is drained and marked first, so only what OpenOCD prints during this call is
  // searched for error lines.
  process.DrainOutput();
  const uint64_t mark = process.OutputMark();
  std::string answer;
  const FTC_STATUS status = s.Rpc.Call(script, timeoutMs, &answer, process.OutputFd(),
                                       [&process] { process.DrainOutput(); });
  if (status != FTC_SUCCESS) {
    // Ended, or hung in the middle of a command: either way this OpenOCD is done.
    const bool ended = process.HasExited();
    // Ending the session leaves the RPC link closed, so later calls on this handle fail until it
    // is opened again.
    s.End();
    const std::string errors = OpenOcdErrors(process.OutputSince(mark));
    Report(s, (status == FTC_TIMEOUT && !ended
                   ? "no answer within " + std::to_string(timeoutMs) + " ms"
                   : "OpenOCD ended (" + process.ExitDescription() + ")") +
                  (errors.empty() ? "" : ": " + errors));
    return status;
  }
  process.DrainOutput();
  bool ok = false;
  // A well-formed answer whose guard reports failure carries the Tcl error text as its first
  // piece.
  if (!SplitGuardedAnswer(answer, &ok, pieces)) {
    Report(s, "unexpected answer: " + answer.substr(0, 200));
    return FTC_IO_ERROR;
  }
  if (!ok) {
    const std::string errors = OpenOcdErrors(process.OutputSince(mark));
    Report(s, (*pieces)[0] + (errors.empty() ? "" : " (" + errors + ")"));
    return FTC_IO_ERROR;
  }
  return FTC_SUCCESS;
}

FTC_STATUS TOpenOcdAdapter::InitDevice(FTC_HANDLE handle, uint32_t clockDivisor) {
  if (const FTC_STATUS status = BeginInit(handle, clockDivisor)) return status;
  TSession* s = sessions_.Find(handle);
  // Cleared before any step that can fail, so RunScans refuses the session until this whole reset
  // succeeds.
  s->Ready = false;
  if (!s->Rpc.Connected()) return FTC_DEVICE_NOT_OPENED;
  {
    // The scope closes the file before OpenOCD is asked to play it.
    std::ofstream svf(s->SvfPath(), std::ios::binary | std::ios::trunc);
    svf << ChainProbeSvf();
    if (!svf.flush()) return FTC_IO_ERROR;
  }
  // Some adapters have no settable clock (remote_bitbang): their refusal is no failure.
  const std::string speed =
      "catch {adapter speed " + std::to_string(KhzFor(entries_[handle - 1], clockDivisor)) + "}\n";
  // The path sits inside Tcl braces, which is why MakePrivateDirectory avoids braces and
  // backslashes; capture gathers the svf command's output into the single piece read below.
  const std::string probe =
      "append pl_out [capture {svf -quiet {" + s->SvfPath() + "} ignore_error}] \"\\x1f\"\n";
  std::vector<std::string> pieces;
  if (FTC_STATUS st = Run(*s, GuardedScript(speed + probe), options_.TimeoutMs, &pieces)) return st;
  if (pieces.size() != 1) return FTC_IO_ERROR;
  // The chain state restarts from its defaults, but HasTrst is carried over because reset_config
  // is read only in Start.
  const bool hasTrst = s->Chain.HasTrst;
  s->Chain = {};
  s->Chain.Ir = ReadChainProbe(pieces[0]);
  s->Chain.HasTrst = hasTrst;
  s->Ready = true;
  return FTC_SUCCESS;
}

FTC_STATUS TOpenOcdAdapter::SetClock(FTC_HANDLE handle, uint32_t clockDivisor, uint32_t* actualHz) {
  if (const FTC_STATUS status = CheckClockCall(handle, clockDivisor)) return status;
  TSession* s = sessions_.Find(handle);
  if (!s->Rpc.Connected()) return FTC_DEVICE_NOT_OPENED;
  const uint32_t khz = KhzFor(entries_[handle - 1], clockDivisor);
  std::vector<std::string> pieces;
  const std::string script = "catch {adapter speed " + std::to_string(khz) + "}\n";
  if (FTC_STATUS st = Run(*s, GuardedScript(script), options_.TimeoutMs, &pieces)) return st;
  // The speed requested, not one read back from OpenOCD.
  if (actualHz != nullptr) *actualHz = khz * 1000;
  return FTC_SUCCESS;
}

FTC_STATUS TOpenOcdAdapter::Close(FTC_HANDLE handle) {
  if (sessions_.Remove(handle) == nullptr) return FTC_INVALID_HANDLE;
  DropQueue(handle);
  return FTC_SUCCESS;
}

bool TOpenOcdAdapter::HasTrst(FTC_HANDLE handle) const {
  const TSession* s = sessions_.Find(handle);
  return s != nullptr && s->Chain.HasTrst;
}

FTC_STATUS TOpenOcdAdapter::RunScans(FTC_HANDLE handle, std::span<const TScanRequest> scans,
                                     std::span<uint8_t> tdo) {
  // When any scan wants only part of its bits, the batch is run again with every scan read whole;
  // those copies have no window, so the recursion runs once. Each reading scan then takes
  // BytesForBits(Bits) bytes from the whole read-back and stores BytesForBits(ReadCount()) bytes
  // of its window: a 12-bit scan with a 3-bit window uses 2 bytes in and 1 byte out.
  const bool windows = std::any_of(scans.begin(), scans.end(),
                                   [](const TScanRequest& scan) { return scan.ReadBits != 0; });
  if (windows) {
    // OpenOCD reads whole scans: read them so and keep each scan's window.
    std::vector<TScanRequest> whole(scans.begin(), scans.end());
    for (TScanRequest& scan : whole) scan.ReadBits = scan.ReadFirst = 0;
    std::vector<uint8_t> wholeTdo(ReadBackBytes(whole), 0);
    if (FTC_STATUS st = RunScans(handle, whole, wholeTdo)) return st;
    size_t from = 0;
    size_t to = 0;
    for (const TScanRequest& scan : scans) {
      if (!scan.Read) continue;
      StoreReadWindow(scan, wholeTdo.data() + from, tdo.data() + to);
      from += BytesForBits(scan.Bits);
      to += BytesForBits(scan.ReadCount());
    }
    return FTC_SUCCESS;
  }
  TSession* s = sessions_.Find(handle);
  if (s == nullptr) return FTC_INVALID_HANDLE;
  if (!s->Rpc.Connected()) return FTC_DEVICE_NOT_OPENED;
  if (!s->Ready) return FTC_IO_ERROR;  // not reset since it opened or since a failure
  const bool instructions = std::any_of(scans.begin(), scans.end(), [](const TScanRequest& scan) {
    return scan.Op == TTapOp::Scan && scan.Instruction;
  });
  // Without a measured instruction register length, IR scans cannot be laid out, so the batch is
  // refused before anything runs.
  if (instructions && !s->Chain.Ir.Known) {
    Report(*s,
           "the chain's instruction registers could not be measured when it was reset (no "
           "chain, TDO stuck, or more than " +
               std::to_string(kChainTapIrBits) + " bits): IR scans are refused");
    return FTC_INVALID_PARAMETER;
  }
  const TBatchScript script = BuildBatchScript(scans, s->Chain, s->Dir);
  if (!script.Refused.empty()) {
    Report(*s, "cannot do " + script.Refused);
    return FTC_NOT_SUPPORTED;
  }
  for (size_t k = 0; k < script.Svf.size(); ++k) {
    std::ofstream svf(BatchSvfPath(s->Dir, k), std::ios::binary | std::ios::trunc);
    svf << script.Svf[k];
    if (!svf.flush()) return FTC_IO_ERROR;
  }
  // Time for the bits and clocks at the slowest TCK, and for the waits.
  uint64_t cycles = 0;
  uint64_t waitMs = 0;
  for (const TScanRequest& scan : scans) {
    cycles += scan.Op == TTapOp::Clocks ? scan.Cycles : scan.Bits;
    waitMs += scan.MinMicroseconds / 1000;
  }
  // The base timeout, plus 10 µs per bit or clock cycle, plus each scan's wait in whole
  // milliseconds (a wait of 999 µs adds nothing), capped at 24 hours, which keeps the cast to int
  // in range. With a 5000 ms base, 1000000 bits and one 2500 µs wait, the timeout is 15002 ms.
  const auto timeoutMs = static_cast<int>(std::min<uint64_t>(
      options_.TimeoutMs + cycles * kMicrosecondsPerBit / 1000 + waitMs, 24u * 3600u * 1000u));
  std::vector<std::string> pieces;
  s->Ready = false;  // until the batch has succeeded
  if (FTC_STATUS st = Run(*s, script.Tcl, timeoutMs, &pieces)) return st;
  if (!ReadBatchAnswer(script, pieces, tdo)) {
    Report(*s, "unexpected answer to a batch of scans");
    return FTC_IO_ERROR;
  }
  // Only a successful batch replaces the chain state, with the state the script leaves the chain
  // in.
  s->Chain = script.After;
  s->Ready = true;
  return FTC_SUCCESS;
}
