#pragma once
// The session: the one composition root of the program. It owns the subsystems (the
// adapter connection, the device database, the scan engine, chain detection, the BSDL
// model with its cell list, the boundary-scan access and the programmers' pin seam) and
// holds the program's state explicitly: the connected adapter, the detected chain, the
// chosen position, the shift mode, the loaded BSDL file, the verify flag, the current
// project and the pages' settings. Its operations take and return values.
//
// The front ends drive it: TForm1 turns its controls into settings values, calls the
// session and follows its change notifications; pinloom-cli builds the same values from
// its options; tests and benches drive it alone. It is the scan target (position and
// shift mode) and the run control (progress, cancel, waits) of the subsystems.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bscan/boundary_scan.h"
#include "bscan/pin_addressing.h"
#include "bsdl/bsdl_library.h"
#include "bsdl/uBSDLFileInterpreter.h"
#include "chain/chain_model.h"
#include "conntest/connection_runner.h"
#include "conntest/connection_setup.h"
#include "jtag/adapter_connection.h"
#include "jtag/chain_detection.h"
#include "jtag/device_database.h"
#include "jtag/scan_engine.h"
#include "log/uProtocolWindow.h"
#include "monitor/chain_source.h"
#include "monitor/pin_board.h"
#include "monitor/selected_device_source.h"
#include "programmers/binary_counter.h"
#include "programmers/init_script.h"
#include "programmers/nor_programmer.h"
#include "programmers/pin_seam.h"
#include "programmers/run_control.h"
#include "programmers/spi_programmer.h"
#include "project/project_file.h"
#include "session/job_progress.h"
#include "session/page_settings.h"
#include "svf/svf_player.h"
#include "svf/svf_recorder.h"

class THost;

// The main window's caption as designed and the separator before the version.
inline constexpr const char* kMainCaption = "Pinloom Programmer";
inline constexpr const char* kMainVersionSeparator = " - V ";
// The main window's caption with the program's version, as the window shows it.
std::string ProgramCaption();

// What changed in the session; observers read the new state from the session.
enum class TSessionChange {
  Adapters,        // the adapter list was refreshed
  Connection,      // connected or disconnected (Connected(), ConnectionText())
  Chain,           // a detection set a new chain
  Position,        // the chosen chain position
  ShiftMode,       // write-only / queued
  BsdlLoading,     // a BSDL load starts (the parse may fail)
  Bsdl,            // a BSDL file was loaded: the model and the pin lists' ports changed
  Project,         // the current project file
  Settings,        // the pages' settings (Settings())
  Progress,        // the run's progress, 0 ... 100, or its phase (Job())
  Job,             // a job started or ended (Job().Running(), Job().Outcome())
  Verify,          // verify after programming
  Recording,       // an SVF recording started or ended (SvfRecording())
  ChainModel,      // a chain device's file, instruction, name or cells (ChainDevices())
  ConnectionTest,  // a connection test ended (LastConnectionTest())
  PinScope,        // the pins the pin view and the pin monitor show (PinScope())
  Run,             // a run started or ended (RunInProgress())
};

// The pins the pin view and the pin monitor show: the selected device's (its BSDL file
// loaded, driven from the cell list in EXTEST), or every chain device's that has a BSDL
// file (the chain model's instructions and cells).
enum class TPinScope { SelectedDevice, WholeChain };

// The jobs of the SPI and NOR flash pages.
enum class TFlashJob { Identify, Program, Verify, Read };

// A NOR flash job's settings: the flash type set up for its bus mode, the page's ports,
// the start sector and image, the Init script, verify after programming; and for a read
// the range and the file.
struct TNorSettings {
  TNORFlashType Flash;
  TNorPorts Ports;
  int32_t StartSector = 0;
  std::string ImagePath;  // resolved
  std::vector<std::string> InitLines;
  bool Verify = false;
  // The part's own CFI query instead of the type ("Identify by CFI": the start sector
  // then counts the part's sectors), the image's format (nothing: by the file's name)
  // and where a raw image goes (nothing: the start sector).
  bool Identify = false;
  std::optional<TImageFormat> Format;
  std::optional<uint32_t> Offset;  // byte address
  // The adapter's TCK: waits on the flash are timed by the scans clocked (nothing: not
  // known; they count at the fastest TCK, so that no adapter's flash is given less time).
  std::optional<uint32_t> TckHz;
  uint32_t ReadAddress = 0;            // bytes
  std::optional<uint32_t> ReadLength;  // nothing: to the end of the flash
  std::string ReadPath;
  bool operator==(const TNorSettings&) const = default;
};

// The SPI and NOR flash jobs' settings from the pages' settings, the verify flag and the
// current project file (a relative image name is taken beside it); both jobs' waits
// are timed at the adapter's TCK when it is known. The session builds its jobs from its
// own page settings, the window from what its controls show.
TSpiSettings SpiJobSettings(const TPageSettings& pages, bool verify, const std::string& projectFile,
                            std::optional<uint32_t> tckHz);
TNorSettings NorJobSettings(const TPageSettings& pages, bool verify, const std::string& projectFile,
                            std::optional<uint32_t> tckHz);

// What a NOR flash job did: whether the checks and lookups passed, the flash descriptor
// as they filled it, and the result of the job run.
struct TNorJobResult {
  bool Prepared = false;
  TNORFlashType Flash;
  TNorRunResult Program;
  TNorVerifyResult Verify;
  TNorIdResult Identify;
  bool ReadOk = false;
  uint32_t ReadBytes = 0;  // what a read wrote to its file
};

// What a connection test did: whether the board model and the vectors could be built
// (else Error says why), the model and the plan, and the run (Run.Completed false with
// Run.Error when the link failed: no net has a verdict).
struct TConnTestResult {
  bool Prepared = false;
  std::string Error;
  std::vector<std::string> Notes;  // which BSDL file each position took, ...
  TConnBoard Board;
  TTestPlan Plan;
  TConnRun Run;
  bool Passed() const { return Prepared && Run.Passed(); }
};

// What opening a project file did.
enum class TProjectLoad { Loaded, Missing, NotAProject, Failed };

class TSession : public TScanTarget, public TRunControl {
 public:
  explicit TSession(THost& host);
  ~TSession() override;
  TSession(const TSession&) = delete;
  TSession& operator=(const TSession&) = delete;

  // The session AddToProtocol and Delay work with: the one created last that still
  // exists.
  static TSession* Current();

  THost& Host() { return host_; }
  TLog& Log() { return log_; }

  // ---- Subsystems ----
  TAdapterConnection Adapter;
  TDeviceDatabase DeviceDatabase;
  TScanEngine ScanEngine{Adapter, *this};
  TChainDetection ChainDetection{Adapter, ScanEngine, DeviceDatabase};
  // The BSDL model (cells, instructions, IR length, the file's identity) and its cell
  // list; the BSDL interpreter window shows it.
  TFrm_BSDLFile& Bsdl() { return bsdl_; }
  const TFrm_BSDLFile& Bsdl() const { return bsdl_; }
  TBoundaryScan& BScan() { return bscan_; }
  TPinAddressing& Pins() { return pins_; }
  TPinSeam& PinSeam() { return seam_; }

  // ---- State ----
  // The JTAG clock divisor the adapter is opened and the chain detected at.
  int32_t ClockDivisor = 0;
  // "cancel" was pressed: the running SPI or NOR job stops at its next check (the job
  // clears it when it starts).
  bool StopRequested = false;
  bool Connected() const { return connected_; }
  // What a front end that opens or loses the adapter itself says about the connection.
  void SetConnected(bool connected);
  // "connected at DESCRIPTION 0xLOCATION" while connected through Connect, else empty.
  const std::string& ConnectionText() const { return connectionText_; }
  const TJTAG_Chain& Chain() const { return ScanEngine.Chain(); }
  // TScanTarget: the chosen position (-1: none) and the shift mode.
  int32_t Position() const override { return position_; }
  TShiftMode Mode() const override { return mode_; }
  void SetMode(TShiftMode mode) override;
  bool Verify() const { return verify_; }
  void SetVerify(bool verify);
  // The high-speed clock of H-series adapters.
  bool HighSpeedClock() const { return highSpeed_; }
  void SetHighSpeedClock(bool on);
  const std::string& BsdlFileName() const { return bsdl_.BSDLFileName; }
  // The current project file, empty when none.
  std::string ProjectFileName;
  void SetProjectFileName(const std::string& path);
  // The pages' settings of a front end without a window.
  TPageSettings& Settings() { return settings_; }
  const TPageSettings& Settings() const { return settings_; }
  // Tells the observers that Settings() changed.
  void SettingsChanged() { Notify(TSessionChange::Settings); }
  int Progress() const { return progress_; }
  // The running job's phases, or the last job's outcome.
  const TJobProgress& Job() const { return job_; }
  // The name of what runs now (a job, an Init script, an SVF play, a connection test),
  // empty when nothing does. A run lets window messages through while it works, and a
  // scan asked for meanwhile would fall between the run's own.
  const std::string& RunInProgress() const { return runInProgress_; }

  // ---- Operations ----
  // The start-up timer's work: a blank gray line, the adapter list, the device database.
  void StartUp();
  const std::vector<TDongleInfo>& ListAdapters();
  // The adapter selector's item of an adapter: "DESCRIPTION - SERIAL - 0xLOCATION".
  static std::string AdapterItem(const TDongleInfo& dongle);
  // Opens the adapter at the divisor; true when connected afterwards (also when an
  // adapter was open already).
  bool Connect(const TDongleInfo& adapter, int32_t clockDivisor);
  bool Connect(const TDongleInfo& adapter) { return Connect(adapter, ClockDivisor); }
  // Closes the adapter; disconnected unless the library's close failed.
  TCloseResult Disconnect();
  // The device database: the first one found in the search directories.
  bool ReadDeviceDatabase(const std::vector<std::string>& directories);
  void ReadDeviceDatabase();
  // Detects the chain on the connected adapter ("Not connected" in red otherwise) and
  // makes it the session's; nothing when there is none to detect (the chain stays).
  std::optional<TJTAG_Chain> DetectChain();
  // Interprets the BSDL file and refills the pin lists' ports; false, with nothing done,
  // when no file exists at the path. Parse errors pass through.
  bool LoadBsdl(const std::string& path);
  // The chain position the scans address (-1: none).
  void SelectDevice(int32_t position);
  TSampleResult Sample();
  bool Extest();
  // A port's output cell set to `value`, or its control cell to enable (true) or
  // release the driver; false (nothing set) when the port has no such cell.
  bool SetPin(const std::string& port, bool value);
  bool EnablePin(const std::string& port, bool enable);
  TCounterResult RunCounter(const TCounterSettings& settings);
  // A read takes `length` bytes from `address` (nothing: to the end of the flash).
  TSpiResult RunSpi(const TSpiSettings& settings, TFlashJob job, uint32_t address = 0,
                    std::optional<uint32_t> length = std::nullopt);
  TNorJobResult RunNor(const TNorSettings& settings, TFlashJob job);
  TInitResult RunInit(const std::vector<std::string>& script);
  // The connection test on the detected chain: each position takes its BSDL file by
  // IDCODE (settings' files and directories, then the netlist's directory), the board
  // model and the vectors are built, the whole chain enters EXTEST safely, the vectors
  // are applied in one batch and the captures diagnosed. Every finding is a red line,
  // a pass a green one; a link that fails is a red line and no verdict.
  TConnTestResult RunConnectionTest(const TConnTestSettings& settings);
  // What the last connection test did; nothing before the first.
  const std::optional<TConnTestResult>& LastConnectionTest() const { return lastConnTest_; }
  // The adapter's TCK at the session's divisor, when the library tells it.
  std::optional<uint32_t> TckHz();
  // TCK at divisor 0 once a new divisor takes effect (at the next open or detection):
  // the open adapter's, else the `chosen` listed one's (none: the 6 MHz base). An
  // H-series chip runs 30 MHz while the high-speed clock is on.
  uint32_t ClockBaseHz(const TDongleInfo* chosen) const;

  // ---- Pins ----
  TPinScope PinScope() const { return pinScope_; }
  void SetPinScope(TPinScope scope);
  // The source of pin states that the pin view and the pin monitor refresh, for the
  // scope.
  TPinStateSource& PinSource();
  // The pins of the devices PinSource() covers, from their BSDL files (states unknown),
  // named as the chain names them (the selected device: its entity). Empty without a
  // BSDL file and a chosen position, or without a chain device that has a file. A
  // selected device's file that cannot be read again gives a table by port.
  TPinBoard PinBoard() const;

  // ---- SVF ----
  // Plays the SVF file on the connected adapter at ClockDivisor (set back at the end),
  // with the report in the log and the progress over the file's bytes; Cancel() stops
  // it. Not connected: an error of the result, logged.
  TSvfResult PlaySvf(const std::string& path, TSvfPlayOptions options = {});
  // Records every scan from now on into an SVF file (a recording in progress is
  // completed first); false, logged in red, when the file cannot be written.
  bool StartSvfRecording(const std::string& path);
  // Completes the recording. `failure`, when not empty, says in the file and the log
  // why the job ended early. False, logged in red, when the file did not reach the disk;
  // true when it did or no recording was going on.
  bool FinishSvfRecording(const std::string& failure = "");
  bool SvfRecording() const { return svfRecorder_ != nullptr; }

  // Opens a project file: its settings, BSDL file first, onto Settings(); messages as
  // File > open shows them (a missing file shows none). `read` receives what the file
  // holds when it is a project. A BSDL file that is missing (or whose stored name was
  // cut) is a red line naming it, and the other settings are restored.
  TProjectLoad OpenProject(const std::string& path, TProjectSettings* read = nullptr);
  // Writes the settings to `path` and makes it the current project; a failure shows
  // "Exception on creating project file" and leaves the file as it was. While the
  // current project's BSDL file is not loaded, its stored pin names and BSDL file are
  // written (a name that was cut when read refuses the save).
  bool SaveProject(const std::string& path, const TProjectSettings& settings);
  // Settings() as a project file keeps them (the stored pins as SaveProject keeps them).
  TProjectSettings ProjectSettings() const;
  // Settings() as the values of an SPI and a NOR flash job (the adapter's TCK and the
  // verify flag included).
  TSpiSettings SpiSettings();
  TNorSettings NorSettings();
  // What a front end shows of an image before a run: "fw.hex: 3 regions, 214 KiB,
  // 0x00010000-0x0004F7FF", or why a run would refuse it; empty for no name. A name is
  // taken as the jobs take it (beside the project); a raw image lies at `rawOffset`.
  std::string DescribeImage(const std::string& name, std::optional<TImageFormat> format,
                            uint64_t rawOffset) const;

  // ---- The BSDL library ----
  // The library the chain's devices take their files from. Its directories, searched in
  // this order: the installed BSDL files (for a program run from its build tree, the
  // demo board's directory), the current project's directory, then the user's.
  const TBsdlLibrary& BsdlLibrary() const { return library_; }
  // The user's directories (--bsdl-dir, the window's setting); the index is refreshed.
  void SetBsdlDirectories(const std::vector<std::string>& directories);
  const std::vector<std::string>& UserBsdlDirectories() const { return userBsdlDirs_; }
  // Indexes the directories again (files that did not change come from the cache).
  TBsdlLibraryStats RefreshBsdlLibrary();
  // What the user chose per position (a BSDL file, "" for none; a reference designator);
  // a detection applies them, and a project stores them.
  const std::map<int32_t, std::string>& ChosenDeviceBsdl() const { return chosenBsdl_; }
  const std::map<int32_t, std::string>& ChosenDeviceRefs() const { return chosenRefs_; }

  // ---- The whole chain ----
  // Every device of the detected chain with its BSDL file, instruction and cells; the
  // scans below work on all of them at once. Positions are chain indexes (0 nearest
  // TDI). Refusals are logged in red and return false with nothing changed.
  const std::vector<TChainDevice>& ChainDevices() const { return chain_.Devices(); }
  const TChainModel& ChainModel() const { return chain_; }
  // Gives the device at a position the BSDL file at `path` ("" : none, kept in BYPASS).
  // A file whose IDCODE or IR length disagrees with the chain is refused unless `force`.
  // The choice holds for the position at the next detection and in the project.
  bool SetDeviceBsdl(int32_t position, const std::string& path, bool force = false);
  // The instruction the chain's Extest loads into the device (BYPASS or one its file
  // defines).
  bool SetDeviceInstruction(int32_t position, const std::string& instruction);
  // The reference designator the device's pins can be named by ("U2.TOUT0").
  bool SetDeviceRef(int32_t position, const std::string& ref);
  // A boundary cell of the device set to drive `value` from the next chain Extest on.
  bool SetDeviceCell(int32_t position, uint32_t cell, bool value);
  // A pin named "DEVICE.PORT" (or a port unique on the chain): its output cell set, or
  // its control cell set to enable (true) or release the driver.
  bool SetChainPin(const std::string& name, bool value);
  bool EnableChainPin(const std::string& name, bool enable);
  // Drives a pin from the next chain Extest on: its device into EXTEST, its driver
  // switched on (an open-drain output's value alone says) and its output cell the value.
  bool DriveChainPin(const std::string& name, bool value);
  // The pin a name gives; nothing (logged) when none or more than one.
  std::optional<TChainPin> FindChainPin(const std::string& name) const;
  // The whole chain's Sample and Extest (TChainModel); afterwards every device's
  // Captured cells hold what it read.
  bool ChainSample();
  bool ChainExtest();

  // ---- Run control ----
  void BeginPhase(const std::string& name, uint64_t amount, TPhaseUnit unit) override;
  void SetProgress(int percent) override;
  void SetPhaseDone(uint64_t amount) override;
  bool Cancelled() const override { return StopRequested; }
  void ResetCancel() override { StopRequested = false; }
  void ProcessMessages() override;
  void Wait(int32_t ms) override;
  void Cancel() { StopRequested = true; }

  // ---- Observers ----
  int Subscribe(std::function<void(TSessionChange)> observer);
  void Unsubscribe(int token);

 private:
  // Marks a run in progress for as long as it exists; a run inside another keeps the
  // outer one's name.
  class TRunMark;
  void Notify(TSessionChange change);
  // A job's start; the job is the run in progress for as long as the mark returned lives.
  [[nodiscard]] TRunMark StartJob(std::string name);
  TNorJobResult RunNorJob(const TNorSettings& settings, TFlashJob job);
  void FinishJob(bool ok, std::string text);
  // Loads the project's BSDL file; a red line naming it instead when the file is missing
  // or its stored name was cut.
  void LoadProjectBsdl(const TProjectRead& project);
  // `settings` with the stored pin names and BSDL file of a project whose BSDL file is
  // not loaded.
  TProjectSettings WithStoredPins(TProjectSettings settings) const;

  THost& host_;
  TLog log_;
  TFrm_BSDLFile bsdl_;
  TBoundaryScan bscan_{bsdl_, ScanEngine, host_};
  TPinAddressing pins_{bsdl_.CellList(), ScanEngine};
  TPinSeam seam_{bscan_, pins_, ScanEngine};
  TSelectedDeviceSource pinSource_{bscan_, ScanEngine, bsdl_, pins_};
  TChainModel chain_{ScanEngine};
  // The pin view's whole-chain scans change the chain model as the chain's own do.
  TChainSource chainPinSource_{chain_, [this] { Notify(TSessionChange::ChainModel); }};
  TPinScope pinScope_ = TPinScope::SelectedDevice;
  TBsdlLibrary library_{BsdlIndexCachePath()};
  bool libraryIndexed_ = false;
  std::vector<std::string> userBsdlDirs_;
  std::map<int32_t, std::string> chosenBsdl_;
  std::map<int32_t, std::string> chosenRefs_;
  // The connection test's BSDL directories (its own and its netlist's), searched after
  // the user's.
  std::vector<std::string> connTestBsdlDirs_;
  std::optional<TConnTestResult> lastConnTest_;
  // Keeps the connection test's result as the last one and tells the observers.
  TConnTestResult KeepConnectionTest(TConnTestResult result);
  // Gives each device of a new chain the user's file and name for its position, else
  // the library's file for its IDCODE.
  void AssignChainFiles();
  // The connection test's devices: the chain's, each with its file (the test's own files
  // by IDCODE first, then as the chain has them, its directories joining the library)
  // and reference designator. `notes` says per position which file it took.
  std::vector<TConnDevice> ConnTestDevices(const TConnTestSettings& settings,
                                           std::vector<std::string>& notes);
  // Gives each device the first of these files whose IDCODE and IR length fit it.
  void TakeBsdlFilesByIDCode(const std::vector<std::string>& paths,
                             std::vector<std::string>& notes);

  bool connected_ = false;
  std::string connectionText_;
  int32_t position_ = -1;
  TShiftMode mode_;
  bool verify_ = false;
  bool highSpeed_ = false;
  TPageSettings settings_;
  int progress_ = 100;
  TJobProgress job_;
  std::string runInProgress_;
  // The current project as read, while its BSDL file has not rebuilt the pin lists.
  std::optional<TProjectRead> unloadedProject_;

  std::unique_ptr<TSvfRecorder> svfRecorder_;

  std::vector<std::pair<int, std::function<void(TSessionChange)>>> observers_;
  int nextToken_ = 1;
  TSession* previous_ = nullptr;
};

class TSession::TRunMark {
 public:
  TRunMark(TSession& session, std::string name)
      : session_(session), outermost_(session.runInProgress_.empty()) {
    if (!outermost_) return;
    session_.runInProgress_ = std::move(name);
    session_.Notify(TSessionChange::Run);
  }
  ~TRunMark() {
    if (!outermost_) return;
    session_.runInProgress_.clear();
    session_.Notify(TSessionChange::Run);
  }
  TRunMark(const TRunMark&) = delete;
  TRunMark& operator=(const TRunMark&) = delete;

 private:
  TSession& session_;
  bool outermost_;
};

// Waits more than `ms` milliseconds, processing window messages meanwhile (through the
// current session's host); with n < 0 it returns after one pass of message processing.
void Delay(int32_t ms);
void Delay(THost& host, int32_t ms);
