/*
 * Ties one programmer session together: the adapter connection, the detected JTAG chain and its
 * per-device BSDL files, the single-device BSDL model, the page settings, jobs with progress, and
 * project load and save. Every change of state is announced to observers through Notify with a
 * TSessionChange. The front ends then read the new values back. Sessions stack: each new one
 * becomes Current() and makes its log current, and destroying it hands both back to the session it
 * replaced. A chain must be detected before the chain, NOR and connection test work. A project's
 * pin names are kept until its BSDL file has refilled the pin lists.
 */
#include "session/session.h"

#include <algorithm>
#include <exception>
#include <filesystem>

#include "bscan/device_check.h"
#include "bsdl/bsdl_identity.h"
#include "conntest/report.h"
#include "platform/host.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/pinloom_error.h"
#include "platform/version_info.h"
#include "programmers/init_script.h"
#include "project/project_paths.h"
#include "session/adapter_extest_chain.h"
#include "session/job_outcome.h"

namespace {

constexpr const char* kNoProjectFile = "No BSC project file";
constexpr const char* kLoadFailed = "Exception on loading project file";
constexpr const char* kSaveFailed = "Exception on creating project file";

// The top of the session stack. Each session remembers the one it replaced in previous_.
TSession* currentSession = nullptr;

}  // namespace

std::string ProgramCaption() {
  return std::string(kMainCaption) + kMainVersionSeparator + GetAppVersion();
}

TSession::TSession(THost& host) : host_(host), log_(host), bsdl_(host) {
  log_.MakeCurrent();
  log_.AddSink(job_);
  previous_ = currentSession;
  currentSession = this;
}

TSession::~TSession() {
  // A recording in progress is completed; the library no longer tells it anything.
  if (svfRecorder_) {
    // The recorder is detached before it is finished, so no library call reaches a recorder that
    // has already been completed.
    Adapter.Library().SetRecorder(nullptr);
    svfRecorder_->Finish();
  }
  // Only the current session pops itself. The log of whichever session is current afterwards
  // becomes the current log again.
  if (currentSession == this) currentSession = previous_;
  if (currentSession != nullptr) currentSession->log_.MakeCurrent();
}

TSession* TSession::Current() {
  return currentSession;
}

// ---- Observers -----------------------------------------------------------------------

int TSession::Subscribe(std::function<void(TSessionChange)> observer) {
  observers_.emplace_back(nextToken_, std::move(observer));
  // Tokens count up from nextToken_ and are never reused within a session, so Unsubscribe removes
  // exactly one observer.
  return nextToken_++;
}

void TSession::Unsubscribe(int token) {
  std::erase_if(observers_, [token](const auto& entry) { return entry.first == token; });
}

void TSession::Notify(TSessionChange change) {
  // A copy: an observer may subscribe or unsubscribe while it is told.
  const auto observers = observers_;
  for (const auto& [token, observer] : observers) observer(change);
}

// ---- State ---------------------------------------------------------------------------

void TSession::SetConnected(bool connected) {
  // Unchanged values return before notifying, so observers hear only real changes. The same holds
  // for mode, verify, position and pin scope.
  if (connected_ == connected) return;
  connected_ = connected;
  if (!connected) connectionText_.clear();
  Notify(TSessionChange::Connection);
}

void TSession::SetMode(TShiftMode mode) {
  if (mode_ == mode) return;
  mode_ = mode;
  Notify(TSessionChange::ShiftMode);
}

void TSession::SetVerify(bool verify) {
  if (verify_ == verify) return;
  verify_ = verify;
  Notify(TSessionChange::Verify);
}

void TSession::SetHighSpeedClock(bool on) {
  // Stored as well as forwarded, so ClockBaseHz can still apply the choice while no adapter is
  // open.
  highSpeed_ = on;
  Adapter.SetHighSpeedClock(on);
}

void TSession::SetProjectFileName(const std::string& path) {
  ProjectFileName = path;
  Notify(TSessionChange::Project);
}

// ---- Adapter and chain -----------------------------------------------------------------

void TSession::StartUp() {
  AddToProtocol("  ", clGray);
  ListAdapters();
  ReadDeviceDatabase();
}

const std::vector<TDongleInfo>& TSession::ListAdapters() {
  Adapter.ListFTDIDevices();
  Notify(TSessionChange::Adapters);
  return Adapter.Dongles();
}

std::string TSession::AdapterItem(const TDongleInfo& d) {
  return d.Description + " - " + d.SerialNumber + " - 0x" + LocationText(d.LocationID);
}

bool TSession::Connect(const TDongleInfo& info, int32_t clockDivisor) {
  // A stale connection line is cleared and announced before the open is tried, so a failed open
  // leaves no old text behind.
  if (!connectionText_.empty()) {
    connectionText_.clear();
    Notify(TSessionChange::Connection);
  }
  const bool wasOpen = Adapter.IsOpen();
  if (!Adapter.Open(info, clockDivisor)) return false;
  // When the adapter was already open, success is returned right away, without setting connected_
  // or new text.
  if (wasOpen) return true;
  connected_ = true;
  connectionText_ = "connected at " + info.Description + " 0x" + LocationText(info.LocationID);
  Notify(TSessionChange::Connection);
  return true;
}

TCloseResult TSession::Disconnect() {
  connectionText_.clear();
  const TCloseResult result = Adapter.Close();
  // connected_ is dropped only on a full close, but observers are told in every case so they can
  // show the result.
  if (result == TCloseResult::Closed) connected_ = false;
  Notify(TSessionChange::Connection);
  return result;
}

bool TSession::ReadDeviceDatabase(const std::vector<std::string>& directories) {
  return DeviceDatabase.Read(directories);
}

void TSession::ReadDeviceDatabase() {
  ReadDeviceDatabase(DeviceDatabaseDirectories(ProgramDirectory(), DemoDirectory()));
}

std::optional<TJTAG_Chain> TSession::DetectChain() {
  if (!Connected()) {
    AddToProtocol(" Not connected to a JTAG dongle...", clRed);
    return std::nullopt;
  }
  // On a failed detection, the chain model, the chosen position and the scan engine are all left
  // as they were.
  std::optional<TJTAG_Chain> chain = ChainDetection.Detect(ClockDivisor);
  if (!chain) return std::nullopt;
  ScanEngine.SetChain(*chain);
  // The model is reset first, so AssignChainFiles sees the new devices and their IDCODEs.
  chain_.Reset(*chain);
  AssignChainFiles();
  // A new chain: no position is chosen on it yet.
  position_ = -1;
  Notify(TSessionChange::Chain);
  return chain;
}

void TSession::SelectDevice(int32_t position) {
  if (position_ == position) return;
  position_ = position;
  Notify(TSessionChange::Position);
}

std::optional<uint32_t> TSession::TckHz() {
  uint32_t hz = 0;
  // A negative ClockDivisor is clamped to 0 before the query. A failed query and a 0 Hz answer
  // both give nullopt.
  if (Adapter.Library().JTAG_GetClock(static_cast<uint32_t>(std::max(ClockDivisor, 0)), &hz) ==
          FTC_SUCCESS &&
      hz > 0) {
    return hz;
  }
  return std::nullopt;
}

void TSession::SetPinScope(TPinScope scope) {
  if (scope == pinScope_) return;
  pinScope_ = scope;
  Notify(TSessionChange::PinScope);
}

TPinStateSource& TSession::PinSource() {
  // The pin views always use the source that matches the scope chosen with SetPinScope.
  if (pinScope_ == TPinScope::WholeChain) return chainPinSource_;
  return pinSource_;
}

TPinBoard TSession::PinBoard() const {
  TPinBoard board;
  if (pinScope_ == TPinScope::WholeChain) {
    for (const TChainDevice& device : chain_.Devices()) {
      // Devices with no BSDL file have no pin map, so they are left off the board.
      if (!device.HasFile()) continue;
      board.Add(
          TDevicePins(device.Position, device.Name(), device.File->PinMap, device.File->Cells));
    }
    return board;
  }
  // Both checks are needed: no single-device board exists without parsed cells and a chosen
  // position.
  if (bsdl_.Cells.empty() || position_ < 0) return board;
  std::string text;
  try {
    // The file text is only for the pin map. Without it the cells alone describe the ports, as the
    // handler notes.
    text = ReadRegularFile(bsdl_.BSDLFileName);
  } catch (const EPinloomError&) {
    // Read before; the cells still stand for the ports.
  }
  board.Add(TDevicePins(position_, std::string(), text, bsdl_.Cells));
  return board;
}

uint32_t TSession::ClockBaseHz(const TDongleInfo* chosen) const {
  const TJtagLibrary& library = Adapter.Library();
  TClockMode mode;
  // A closed adapter, or a failed query, falls back on the listed mode of the chosen dongle. With
  // no dongle chosen, a default-constructed mode is used.
  if (!Adapter.IsOpen() || library.GetClockMode(Adapter.Handle(), &mode) != FTC_SUCCESS) {
    mode = chosen != nullptr ? library.ListedClockMode(chosen->Description, chosen->LocationID)
                             : TClockMode{};
  }
  // The high-speed base is used only when the mode can run at high speed and the user turned it
  // on.
  return mode.HighSpeedCapable && highSpeed_ ? kHighSpeedBaseClockHz : kBaseClockHz;
}

// ---- BSDL model and pins -----------------------------------------------------------------

bool TSession::LoadBsdl(const std::string& path) {
  if (!FileExists(path)) return false;
  // Observers are told before the parse, so the BsdlLoading notice also comes for a file that then
  // fails to parse.
  Notify(TSessionChange::BsdlLoading);
  if (!bsdl_.InterpretBSDLFile(path)) return false;
  // The pin lists hold this file's ports from here on: they are the settings again.
  unloadedProject_.reset();
  settings_.FillPinLists(bsdl_.CellList().DistinctPorts());
  Notify(TSessionChange::Bsdl);
  return true;
}

TSampleResult TSession::Sample() {
  return bscan_.Sample();
}

bool TSession::Extest() {
  return bscan_.Extest();
}

bool TSession::SetPin(const std::string& port, bool value) {
  int32_t index = -1;
  return pins_.GetBitIndexOutput(port, index) && pins_.SetCellValue(index, value);
}

bool TSession::EnablePin(const std::string& port, bool enable) {
  int32_t index = -1;
  return pins_.GetBitIndexDDR(port, index) && pins_.SetControlCell(index, enable);
}

// ---- The BSDL library -------------------------------------------------------------------

namespace {

// The directory searched first: the installed BSDL files, or for a program run from its
// build tree the demo board's directory (which holds the same files).
std::string InstalledBsdlDirectory() {
  const std::string installed = InstalledDataDirectory(ProgramDirectory());
  // InstalledDataDirectory's result is joined with "bsdl/" directly, so it is taken to end in a
  // separator.
  return installed.empty() ? DemoDirectory() : installed + "bsdl/";
}

// A directory as the library compares it: normal form, no trailing '/'.
std::string DirectoryKey(const std::string& directory) {
  std::string key = std::filesystem::path(directory).lexically_normal().string();
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

}  // namespace

void TSession::SetBsdlDirectories(const std::vector<std::string>& directories) {
  userBsdlDirs_ = directories;
  RefreshBsdlLibrary();
}

TBsdlLibraryStats TSession::RefreshBsdlLibrary() {
  // Search order: the installed directory, then the project's directory, the user's directories,
  // and the connection test's. Duplicates by key keep their first place.
  std::vector<std::string> candidates{InstalledBsdlDirectory()};
  if (!ProjectFileName.empty()) {
    candidates.push_back(std::filesystem::path(ProjectFileName).parent_path().string());
  }
  candidates.insert(candidates.end(), userBsdlDirs_.begin(), userBsdlDirs_.end());
  candidates.insert(candidates.end(), connTestBsdlDirs_.begin(), connTestBsdlDirs_.end());
  std::vector<std::string> directories;
  for (const std::string& candidate : candidates) {
    const std::string key = DirectoryKey(candidate);
    if (std::find(directories.begin(), directories.end(), key) == directories.end()) {
      directories.push_back(key);
    }
  }
  library_.SetDirectories(directories);
  // Marks the library as indexed, so AssignChainFiles and OpenProject know a refresh has already
  // happened.
  libraryIndexed_ = true;
  return library_.Refresh();
}

void TSession::AssignChainFiles() {
  // The first chain detection indexes the library lazily.
  if (!libraryIndexed_) RefreshBsdlLibrary();
  for (size_t k = 0; k < chain_.Count(); ++k) {
    const auto position = static_cast<int32_t>(k);
    if (const auto ref = chosenRefs_.find(position); ref != chosenRefs_.end()) {
      // Saved refs are applied again to each new chain by position, so they survive redetection.
      chain_.SetRef(k, ref->second);
    }
    // The user's file was checked (or forced) when it was chosen.
    const auto chosen = chosenBsdl_.find(position);
    const TBsdlLibraryEntry* found =
        chosen == chosenBsdl_.end() ? library_.FindByIDCode(chain_.Devices()[k].IDCode) : nullptr;
    const std::string path = found != nullptr              ? found->Path
                             : chosen != chosenBsdl_.end() ? chosen->second
                                                           : std::string();
    if (path.empty()) continue;
    try {
      std::shared_ptr<const TBsdlFile> file = ReadBsdlFile(path);
      // Only a file found by the library is checked against the device. A chosen one was checked
      // when it was picked.
      const std::string why = found != nullptr ? chain_.Disagreement(k, *file) : std::string();
      if (!why.empty()) {
        AddToProtocol(
            "Chain: " + path + " does not fit device " + std::to_string(position) + ": " + why,
            clRed);
        continue;
      }
      chain_.SetFile(k, std::move(file));
    } catch (const EPinloomError& e) {
      // A file that cannot be read is logged in orange, and that device alone stays without a
      // file.
      AddToProtocol(std::string("Chain: ") + e.what(), clOrange);
    }
  }
}

// ---- The whole chain --------------------------------------------------------------------

namespace {

bool ChainRefusal(const std::string& why) {
  AddToProtocol("Chain: " + why, clRed);
  return false;
}

// Whether the chain has a device at the position; false (logged) when not.
bool OnChain(const TChainModel& chain, int32_t position) {
  if (position >= 0 && static_cast<size_t>(position) < chain.Count()) return true;
  return ChainRefusal("no device at position " + std::to_string(position));
}

}  // namespace

bool TSession::SetDeviceBsdl(int32_t position, const std::string& path, bool force) {
  if (!OnChain(chain_, position)) return false;
  const auto k = static_cast<size_t>(position);
  std::shared_ptr<const TBsdlFile> file;
  // An empty path skips the read, so SetFile receives a null file and clears the device's file.
  if (!path.empty()) {
    try {
      file = ReadBsdlFile(path);
    } catch (const EPinloomError& e) {
      return ChainRefusal(e.what());
    }
    const std::string why = chain_.Disagreement(k, *file);
    // force turns a disagreement from a refusal into an orange warning, and the file is then used.
    if (!why.empty() && !force) {
      return ChainRefusal(path + " does not fit device " + std::to_string(position) + ": " + why);
    }
    if (!why.empty()) {
      AddToProtocol(
          "Chain: " + path + " used for device " + std::to_string(position) + " although " + why,
          clOrange);
    }
  }
  chain_.SetFile(k, std::move(file));
  // "" too: the next detection leaves the device without a file, whatever the library holds.
  chosenBsdl_[position] = path;
  Notify(TSessionChange::ChainModel);
  return true;
}

bool TSession::SetDeviceInstruction(int32_t position, const std::string& instruction) {
  if (!OnChain(chain_, position)) return false;
  if (!chain_.SetInstruction(static_cast<size_t>(position), instruction)) {
    return ChainRefusal("device " + std::to_string(position) + " has no instruction " +
                        instruction);
  }
  Notify(TSessionChange::ChainModel);
  return true;
}

bool TSession::SetDeviceRef(int32_t position, const std::string& ref) {
  if (!OnChain(chain_, position)) return false;
  chain_.SetRef(static_cast<size_t>(position), ref);
  // An empty ref erases the saved entry, so later detections do not bring it back.
  if (ref.empty()) {
    chosenRefs_.erase(position);
  } else {
    chosenRefs_[position] = ref;
  }
  Notify(TSessionChange::ChainModel);
  return true;
}

bool TSession::SetDeviceCell(int32_t position, uint32_t cell, bool value) {
  if (!OnChain(chain_, position)) return false;
  if (!chain_.SetCell(static_cast<size_t>(position), cell, value)) {
    return ChainRefusal("no cell " + std::to_string(cell) + " on device " +
                        std::to_string(position));
  }
  Notify(TSessionChange::ChainModel);
  return true;
}

std::optional<TChainPin> TSession::FindChainPin(const std::string& name) const {
  std::string why;
  std::optional<TChainPin> pin = chain_.FindPin(name, &why);
  // FindPin's reason is logged. Callers return false on nullopt without logging anything further.
  if (!pin) ChainRefusal(why);
  return pin;
}

bool TSession::SetChainPin(const std::string& name, bool value) {
  const std::optional<TChainPin> pin = FindChainPin(name);
  if (!pin) return false;
  if (!chain_.SetPinValue(*pin, value)) return ChainRefusal(name + " has no output cell");
  Notify(TSessionChange::ChainModel);
  return true;
}

bool TSession::EnableChainPin(const std::string& name, bool enable) {
  const std::optional<TChainPin> pin = FindChainPin(name);
  if (!pin) return false;
  if (!chain_.SetPinEnabled(*pin, enable)) return ChainRefusal(name + " has no control cell");
  Notify(TSessionChange::ChainModel);
  return true;
}

bool TSession::DriveChainPin(const std::string& name, bool value) {
  const std::optional<TChainPin> pin = FindChainPin(name);
  if (!pin) return false;
  if (!pin->Cells.Drives()) return ChainRefusal(name + " has no output cell");
  // The value last: an open-drain output's control cell is its output cell.
  return SetDeviceInstruction(static_cast<int32_t>(pin->Device), "EXTEST") &&
         (!pin->Cells.Releasable() || EnableChainPin(name, true)) && SetChainPin(name, value);
}

bool TSession::ChainSample() {
  // Observers are told even when the scan fails, since the model may have changed.
  const bool ok = chain_.Sample();
  Notify(TSessionChange::ChainModel);
  return ok;
}

bool TSession::ChainExtest() {
  const bool ok = chain_.Extest();
  Notify(TSessionChange::ChainModel);
  return ok;
}

// ---- Jobs --------------------------------------------------------------------------------

TSession::TRunMark TSession::StartJob(std::string name) {
  // The name is copied into the job before it is moved into the mark.
  job_.Start(name, host_.TickCount());
  Notify(TSessionChange::Job);
  return TRunMark(*this, std::move(name));
}

void TSession::FinishJob(bool ok, std::string text) {
  job_.Finish(ok, std::move(text), host_.TickCount());
  Notify(TSessionChange::Job);
}

TCounterResult TSession::RunCounter(const TCounterSettings& settings) {
  const TRunMark run = StartJob("Binary counter");
  const TCounterResult result = TBinaryCounter(seam_, *this, host_).Run(settings);
  // Counts as ok only when the run took place and no transfer failed. The first error and the
  // elapsed time are read before Finish closes the job.
  FinishJob(
      result.Ran && result.FailedTransfers == 0,
      CounterOutcomeText(settings, result, job_.FirstError(), job_.Seconds(host_.TickCount())));
  return result;
}

TSpiResult TSession::RunSpi(const TSpiSettings& settings, TFlashJob job, uint32_t address,
                            std::optional<uint32_t> length) {
  const TRunMark run = StartJob(FlashJobName("SPI", job));
  TSpiProgrammer programmer(seam_, *this, host_);
  TSpiResult result;
  switch (job) {
    case TFlashJob::Identify:
      result = programmer.Identify(settings);
      break;
    case TFlashJob::Verify:
      result = programmer.Verify(settings);
      break;
    case TFlashJob::Read:
      result = programmer.Read(settings, address, length);
      break;
    case TFlashJob::Program:
      result = programmer.Program(settings);
      break;
  }
  FinishJob(result.Ok, SpiOutcomeText(job, settings, result, job_.FirstError(),
                                      job_.Seconds(host_.TickCount())));
  return result;
}

TNorJobResult TSession::RunNor(const TNorSettings& settings, TFlashJob job) {
  const TRunMark run = StartJob(FlashJobName("NOR", job));
  // The work is split from the job bookkeeping so that every early return in RunNorJob still
  // reaches FinishJob.
  const TNorJobResult result = RunNorJob(settings, job);
  FinishJob(NorJobOk(job, result),
            NorOutcomeText(job, settings, result, Cancelled(), job_.FirstError(),
                           job_.Seconds(host_.TickCount())));
  return result;
}

TNorJobResult TSession::RunNorJob(const TNorSettings& settings, TFlashJob job) {
  TNorJobResult result;
  result.Flash = settings.Flash;
  TNorProgrammer programmer(seam_, *this, host_);
  // Without Identify, the chosen type's own widths and address lines are used unchanged.
  if (settings.Identify) {
    // The part is not known yet: every address list is looked up, the bus mode decides
    // the data lines.
    result.Flash.DataWidth = result.Flash.WordMode ? 16 : 8;
    result.Flash.AddressLines = 32;
  }
  // Prepared stays false on a failed lookup, and on a failed image step below. NorJobOk and
  // NorOutcomeText receive that result.
  if (!programmer.CollectIndexes(result.Flash, settings.Ports, settings.Identify)) return result;
  // Only Program and Verify compare against an image. Identify and Read run without one.
  const bool withImage = job == TFlashJob::Program || job == TFlashJob::Verify;
  // A part that describes itself counts its own sectors: the run checks the start sector.
  if (withImage && !(settings.Identify ? programmer.SetImageFile(result.Flash, settings.ImagePath)
                                       : programmer.SetImage(result.Flash, settings.StartSector,
                                                             settings.ImagePath))) {
    return result;
  }
  result.Prepared = true;
  const TNorJob nor{settings.Identify, settings.StartSector, settings.Format, settings.Offset,
                    settings.TckHz};
  switch (job) {
    case TFlashJob::Identify:
      result.Identify = programmer.Identify(result.Flash, settings.InitLines, nor);
      break;
    case TFlashJob::Program:
      result.Program = programmer.Run(result.Flash, settings.InitLines, settings.Verify, nor);
      break;
    case TFlashJob::Verify:
      result.Verify = programmer.Verify(result.Flash, settings.InitLines, nor);
      break;
    case TFlashJob::Read: {
      const std::optional<uint32_t> bytes =
          programmer.Read(result.Flash, settings.InitLines, settings.ReadAddress,
                          settings.ReadLength, settings.ReadPath, nor);
      result.ReadOk = bytes.has_value();
      result.ReadBytes = bytes.value_or(0);
      break;
    }
  }
  return result;
}

TInitResult TSession::RunInit(const std::vector<std::string>& script) {
  // Runs without StartJob, so no job progress is started or finished and observers hear nothing
  // for this run.
  const TRunMark run(*this, "Init");
  return TInitScript(seam_, host_).Apply(script);
}

// ---- Connection test ----------------------------------------------------------------------

void TSession::TakeBsdlFilesByIDCode(const std::vector<std::string>& paths,
                                     std::vector<std::string>& notes) {
  std::vector<std::shared_ptr<const TBsdlFile>> files;
  // Files that cannot be read become notes and are left out. The rest are matched below.
  for (const std::string& path : paths) {
    try {
      files.push_back(ReadBsdlFile(path));
    } catch (const EPinloomError& e) {
      notes.push_back(std::string("BSDL file skipped: ") + e.what());
    }
  }
  for (size_t k = 0; k < chain_.Count(); ++k) {
    // The first file whose IDCODE matches and whose model agrees with the device is used. It
    // replaces whatever file the device had. Devices with no fitting file keep their current one.
    const auto fits = std::find_if(files.begin(), files.end(), [&](const auto& file) {
      return IDCodeMatchesBSDL(file->Identity.IDCode, chain_.Devices()[k].IDCode) &&
             chain_.Disagreement(k, *file).empty();
    });
    if (fits != files.end()) chain_.SetFile(k, *fits);
  }
}

std::vector<TConnDevice> TSession::ConnTestDevices(const TConnTestSettings& settings,
                                                   std::vector<std::string>& notes) {
  const std::vector<std::string> directories = ConnTestBsdlDirectories(settings);
  // The library is re-indexed only when the test's directory set changes. Files are then
  // reassigned before the explicit files are applied.
  if (directories != connTestBsdlDirs_) {
    connTestBsdlDirs_ = directories;
    RefreshBsdlLibrary();
    AssignChainFiles();
  }
  TakeBsdlFilesByIDCode(settings.BsdlFiles, notes);
  std::vector<TConnDevice> devices;
  for (const TChainDevice& d : chain_.Devices()) {
    const std::string where =
        "chain position " + std::to_string(d.Position) + " (0x" + d.IDCode + "): ";
    if (d.HasFile()) {
      devices.push_back(ConnDeviceFromFile(*d.File, d.Position, d.Ref));
      notes.push_back(where + d.File->Path);
    } else {
      // A device with no file carries only its position and ref into the test.
      TConnDevice device;
      device.Position = d.Position;
      device.Ref = d.Ref;
      devices.push_back(std::move(device));
      notes.push_back(where + "no BSDL file has its IDCODE; the device stays in BYPASS");
    }
  }
  Notify(TSessionChange::ChainModel);
  return devices;
}

TConnTestResult TSession::KeepConnectionTest(TConnTestResult result) {
  // Every outcome, including early refusals, passes through here, so lastConnTest_ always holds
  // the latest run.
  lastConnTest_ = result;
  Notify(TSessionChange::ConnectionTest);
  return result;
}

TConnTestResult TSession::RunConnectionTest(const TConnTestSettings& settings) {
  const TRunMark run(*this, "Connection test");
  TConnTestResult result;
  const TJTAG_Chain& chain = Chain();
  if (!connected_) {
    result.Error = " Not connected to a JTAG dongle...";
  } else if (chain.DeviceCount <= 0) {
    result.Error = "Connection test: no chain detected";
  }
  if (!result.Error.empty()) {
    AddToProtocol(result.Error, clRed);
    return KeepConnectionTest(std::move(result));
  }
  try {
    // A throw from board loading or pattern generation stops the test before anything is shifted.
    result.Board = LoadConnBoard(settings, ConnTestDevices(settings, result.Notes));
    result.Plan = GeneratePatterns(result.Board);
  } catch (const EPinloomError& e) {
    result.Error = std::string("Connection test: ") + e.what();
    AddToProtocol(result.Error, clRed);
    return KeepConnectionTest(std::move(result));
  }
  for (const std::string& note : result.Notes) AddToProtocol(note, clGray);
  for (const std::string& warning : result.Board.Warnings) AddToProtocol(warning, clOrange);
  for (const std::string& line : CoverageLines(result.Board)) AddToProtocol(line, clGray);
  for (const std::string& note : result.Plan.Notes) AddToProtocol(note, clOrange);
  AddToProtocol(PlanLine(result.Plan), clGray);

  TAdapterExtestChain extest(Adapter, chain, result.Board.Devices);
  const std::string refusal = extest.Refusal();
  if (!refusal.empty()) {
    result.Error = "Connection test: " + refusal;
    AddToProtocol(result.Error, clRed);
    return KeepConnectionTest(std::move(result));
  }
  // Prepared is set only once the adapter chain accepts the board.
  result.Prepared = true;
  result.Run = ::RunConnectionTest(result.Board, result.Plan, extest);
  if (!result.Run.Completed) {
    AddToProtocol("Connection test: " + result.Run.Error + "; no net has a verdict", clRed);
    return KeepConnectionTest(std::move(result));
  }
  for (const TFinding& finding : result.Run.Diagnosis.Findings) AddToProtocol(finding.Text, clRed);
  AddToProtocol(result.Run.Passed()
                    ? "Connection test passed"
                    : "Connection test failed: " +
                          std::to_string(result.Run.Diagnosis.Findings.size()) + " findings",
                result.Run.Passed() ? clGreen : clRed);
  return KeepConnectionTest(std::move(result));
}

// ---- Projects ----------------------------------------------------------------------------

TProjectLoad TSession::OpenProject(const std::string& path, TProjectSettings* read) {
  // A missing file returns quietly. Only an unreadable project or a failing step shows a message
  // box.
  if (!FileExists(path)) return TProjectLoad::Missing;
  try {
    const std::string file = FullPath(path);
    const TProjectRead project = ReadProjectFile(file);
    if (!project.IsProject) {
      host_.MessageBox(kNoProjectFile, TMsgKind::Error);
      return TProjectLoad::NotAProject;
    }
    // The name is set before the BSDL load, so any library refresh from here on includes the
    // project's directory.
    SetProjectFileName(file);
    AddToProtocol("Open project file: " + file, clGray);
    AddToProtocol("Version: " + project.Settings.Version, clGray);
    if (read != nullptr) *read = project.Settings;
    // Kept until a BSDL file has rebuilt the pin lists (LoadBsdl ends it): while this
    // one is missing, and also when its parse fails.
    unloadedProject_.reset();
    // With no BSDL file named, nothing is kept, and the pin lists' current state is what gets
    // saved.
    if (!project.Settings.BSDLFile.empty()) unloadedProject_ = project;
    // The BSDL file first: loading it refills every pin list and preselects defaults.
    LoadProjectBsdl(project);
    // Restore follows the load, so saved names are matched against the new ports rather than being
    // overwritten by the load's defaults.
    settings_.Restore(project.Settings);
    // The per-device choices replace the old ones. They take effect when AssignChainFiles next
    // runs, as after the next detection.
    chosenBsdl_ = project.Settings.ChainBsdlFiles;
    chosenRefs_ = project.Settings.ChainRefs;
    // The project's directory joins the library.
    if (libraryIndexed_) RefreshBsdlLibrary();
    Notify(TSessionChange::Settings);
    return TProjectLoad::Loaded;
  } catch (const std::exception& e) {
    AddToProtocol(e.what(), clRed);
    host_.MessageBox(kLoadFailed, TMsgKind::Error);
    return TProjectLoad::Failed;
  }
}

void TSession::LoadProjectBsdl(const TProjectRead& project) {
  const std::string& path = project.Settings.BSDLFile;
  // A name cut to the INI value limit is not loaded under its shortened form.
  if (project.BSDLFileCut) {
    AddToProtocol("BSDL file name longer than " + std::to_string(TIniFile::kMaxValueLength) +
                      " characters, cut: " + path,
                  clRed);
  } else if (!path.empty() && !FileExists(path)) {
    AddToProtocol("BSDL file not found: " + path, clRed);
  } else {
    LoadBsdl(path);
  }
}

TProjectSettings TSession::WithStoredPins(TProjectSettings settings) const {
  // While the project's BSDL file is not loaded, the pin lists do not hold its ports, so the
  // stored pin names and BSDL file are written instead of the lists' selections.
  if (!unloadedProject_) return settings;
  const TProjectSettings& stored = unloadedProject_->Settings;
  settings.BSDLFile = stored.BSDLFile;
  settings.CounterBits = stored.CounterBits;
  settings.SPIPins = stored.SPIPins;
  settings.NORAddressPins = stored.NORAddressPins;
  settings.NORDataPins = stored.NORDataPins;
  settings.NORControlPins = stored.NORControlPins;
  return settings;
}

bool TSession::SaveProject(const std::string& path, const TProjectSettings& project) {
  try {
    // Nothing names no file: the project sections go into no file at all.
    if (path.empty()) throw EPinloomError("No current project file");
    // A cut name cannot be written back correctly, so saving is refused until a BSDL file is
    // loaded.
    if (unloadedProject_ && unloadedProject_->BSDLFileCut) {
      throw EPinloomError("The project's BSDL file name was cut when read: load a BSDL file first");
    }
    if (unloadedProject_) {
      AddToProtocol("BSDL file not loaded: the project's own pin names are saved", clOrange);
    }
    const std::string file = FullPath(path);
    TProjectSettings settings = WithStoredPins(project);
    settings.ChainBsdlFiles = chosenBsdl_;
    settings.ChainRefs = chosenRefs_;
    // A BSDL file opened by a relative name was found from the working directory.
    settings.BSDLFile = FullPath(settings.BSDLFile);
    WriteProjectFile(file, settings);
    SetProjectFileName(file);
    return true;
  } catch (const std::exception& e) {
    AddToProtocol(e.what(), clRed);
    host_.MessageBox(kSaveFailed, TMsgKind::Error);
    return false;
  }
}

TProjectSettings TSession::ProjectSettings() const {
  TProjectSettings settings =
      WithStoredPins(settings_.Project(GetAppVersion(), bsdl_.BSDLFileName));
  settings.ChainBsdlFiles = chosenBsdl_;
  settings.ChainRefs = chosenRefs_;
  return settings;
}

TSpiSettings SpiJobSettings(const TPageSettings& pages, bool verify, const std::string& projectFile,
                            std::optional<uint32_t> tckHz) {
  TSpiSettings spi;
  spi.Flash = pages.SPIFlash;
  spi.Sck = pages.SpiPin(0).Text();
  spi.Mosi = pages.SpiPin(1).Text();
  spi.Miso = pages.SpiPin(2).Text();
  spi.Cs = pages.SpiPin(3).Text();
  // The SPI image name is passed unresolved, together with the project file name, while NOR
  // resolves its path here below.
  spi.StartSector = pages.SpiStart.Index;  // -1: none selected
  spi.ImageName = pages.SpiImage;
  spi.ProjectFileName = projectFile;
  spi.InitLines = pages.InitLines;
  spi.Verify = verify;
  spi.Identify = pages.SpiIdentify;
  spi.Format = pages.SpiFormat;
  spi.ScanMode = pages.FastSpi ? TSpiScanMode::TwoScansPerBit : TSpiScanMode::Batched;
  // With no known TCK rate, the settings keep their own default.
  if (tckHz) spi.TckHz = *tckHz;
  return spi;
}

TNorSettings NorJobSettings(const TPageSettings& pages, bool verify, const std::string& projectFile,
                            std::optional<uint32_t> tckHz) {
  TNorSettings nor;
  nor.Flash = pages.NORFlash;
  nor.Ports = pages.NorPorts();
  nor.StartSector = pages.NorStart.Index;  // -1: none selected
  // A relative image name is taken against the project file's location.
  nor.ImagePath = ResolveAgainstFile(pages.NorImage, projectFile);
  nor.InitLines = pages.InitLines;
  nor.Verify = verify;
  nor.Identify = pages.NorIdentify;
  nor.Format = pages.NorFormat;
  // Without a type the bus mode still says how wide the bus is.
  if (nor.Identify) nor.Flash.WordMode = pages.NorMode.Text() == "WORD";
  nor.TckHz = tckHz;
  return nor;
}

TSpiSettings TSession::SpiSettings() {
  return SpiJobSettings(settings_, verify_, ProjectFileName, TckHz());
}

TNorSettings TSession::NorSettings() {
  return NorJobSettings(settings_, verify_, ProjectFileName, TckHz());
}

std::string TSession::DescribeImage(const std::string& name, std::optional<TImageFormat> format,
                                    uint64_t rawOffset) const {
  if (name.empty()) return "";
  const std::string path = ResolveAgainstFile(name, ProjectFileName);
  // The text describes the image, or gives the reason it is missing or refused, and never throws
  // for a bad image.
  if (!FileExists(path)) return "no file " + path;
  try {
    return ReadFlashImage(path, format.value_or(FormatFromName(path)), rawOffset).Summary();
  } catch (const EImageError& e) {
    return std::string("refused: ") + e.what();
  }
}

// ---- Run control -------------------------------------------------------------------------

void TSession::BeginPhase(const std::string& name, uint64_t amount, TPhaseUnit unit) {
  // A phase begun after a stop request is marked as stopping, so its summary can show where it
  // stopped.
  job_.BeginPhase(name, amount, unit, host_.TickCount(), Cancelled());
  progress_ = 0;
  Notify(TSessionChange::Progress);
}

void TSession::SetProgress(int percent) {
  // A stopped run still fills the gauge when it ends; its phase keeps what it did.
  if (!(Cancelled() && percent == 100)) job_.SetPercent(percent, host_.TickCount());
  // Observers are told only when the percent changes. Phase timing was already updated above.
  if (progress_ == percent) return;
  progress_ = percent;
  Notify(TSessionChange::Progress);
}

void TSession::SetPhaseDone(uint64_t amount) {
  job_.SetDone(amount, host_.TickCount());
  Notify(TSessionChange::Progress);
}

void TSession::ProcessMessages() {
  host_.ProcessMessages();
}

void TSession::Wait(int32_t ms) {
  Delay(host_, ms);
}

void Delay(THost& host, int32_t ms) {
  const uint32_t start = host.TickCount();
  do {
    // Sleep in the event loop until a message arrives or the wait is over.
    const uint32_t elapsed = host.TickCount() - start;
    // The extra millisecond lets the loop sleep past the deadline. For example, with ms = 50 and
    // 10 elapsed, it waits up to 41 ms.
    const int64_t left = static_cast<int64_t>(ms) - static_cast<int64_t>(elapsed) + 1;
    if (left > 0) {
      host.ProcessMessagesFor(static_cast<int32_t>(left));
    } else {
      host.ProcessMessages();
    }
  } while (static_cast<int64_t>(ms) >= static_cast<int64_t>(host.TickCount() - start));
}

void Delay(int32_t ms) {
  // Without a current session, the wait does nothing and returns at once.
  if (TSession* session = TSession::Current()) Delay(session->Host(), ms);
}
