#pragma once
// The main window TForm1: a view of the session (src/session/). It keeps the system's
// controls and handler names; each handler turns its controls into a settings value,
// calls the session and shows the result, and the controls follow the session's change
// notifications (the connection, the chain and position, the shift mode, the BSDL
// load, the progress), so a change made by another front end on the same session shows
// here. The state lives in the session; the fields below that name it are references
// to the session's.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/pin_view.h"
#include "bscan/boundary_scan.h"
#include "bscan/pin_addressing.h"
#include "controls/check_box.h"
#include "controls/controls.h"
#include "jtag/adapter_connection.h"
#include "jtag/chain_detection.h"
#include "jtag/device_database.h"
#include "jtag/scan_engine.h"
#include "programmers/binary_counter.h"
#include "programmers/flash_types.h"
#include "programmers/nor_bus.h"
#include "programmers/nor_programmer.h"
#include "programmers/pin_seam.h"
#include "programmers/run_control.h"
#include "programmers/spi_programmer.h"
#include "project/project_file.h"
#include "session/session.h"

class THost;
class TFrm_BSDLFile;

class TForm1 : public TForm {
 public:
  static constexpr const char* kApplicationTitle = "Pinloom";
  static constexpr const char* kDesignedCaption = kMainCaption;
  static constexpr const char* kVersionSeparator = kMainVersionSeparator;

  explicit TForm1(TSession& session);
  ~TForm1() override;

  THost& Host() { return host_; }
  TSession& Session() { return session_; }
  // The Pins window's state (View > Pins shows it).
  TPinView& PinsView() { return pinsView_; }

  // ---- Application state (program entry): the session's ----
  int32_t& ClockDivisor;
  TSPIFlashType SPIFlash;
  TNORFlashType NORFlash;
  std::string& ProjectFileName;
  bool& StopRequested;

  // ---- Top strip ----
  TControl sPanel1{"sPanel1"};
  TLabel lbl_dongle{"lbl_dongle", "JTAG dongle:"};
  TComboBox cb_FTDI_Device{"cb_FTDI_Device"};
  TLabel lbl_chain{"lbl_chain", "JTAG chain position:"};
  TComboBox cb_jtag_devices{"cb_jtag_devices"};
  TButton BT_Sample{"BT_Sample", "Sample"};
  TButton bt_Extest{"bt_Extest", "Extest"};
  TButton Bt_Connect{"Bt_Connect", "connect"};
  TButton bt_cancel{"bt_cancel", "cancel"};

  // ---- Pages ----
  TPageControl PageControl1{"PageControl1"};
  static constexpr int kPageBinaryCounter = 0;
  static constexpr int kPageSPIFlasher = 1;
  static constexpr int kPageNORFlash = 2;
  static constexpr int kPageInit = 3;

  // Binary Counter page
  std::array<TComboBox*, 6> combo_bitcounter_bit{};
  TEdit txt_bitocunter_pause{"txt_bitocunter_pause", "0"};
  TButton bt_bitcounter_execute{"bt_bitcounter_execute", "execute"};

  // SPI Flasher page
  TComboBox combo_spi_flash{"combo_spi_flash"};
  TComboBox combo_spi_flasher_sck{"combo_spi_flasher_sck", true};
  TComboBox combo_spi_flasher_mosi{"combo_spi_flasher_mosi", true};
  TComboBox combo_spi_flasher_miso{"combo_spi_flasher_miso", true};
  TComboBox combo_spi_flasher_cs{"combo_spi_flasher_cs", true};
  TComboBox combo_spi_flash_adr{"combo_spi_flash_adr"};
  TEdit txt_spi_flasher_bin{"txt_spi_flasher_bin"};
  TButton bt_open_spi_file{"bt_open_spi_file", "..."};
  TButton bt_spi_flasher_program{"bt_spi_flasher_program", "program"};
  // Pinloom's additions after the system's controls: the part's own description instead
  // of the type list, the image's format, an identification and what it found, and what
  // the image holds.
  TCheckBox chk_spi_identify{"chk_spi_identify", "Identify by SFDP"};
  TComboBox combo_spi_image_format{"combo_spi_image_format"};
  TButton bt_spi_identify{"bt_spi_identify", "identify"};
  TLabel lbl_spi_part{"lbl_spi_part", ""};
  TLabel lbl_spi_image{"lbl_spi_image", ""};

  // NOR Flash page
  TComboBox combo_norflash{"combo_norflash"};
  TComboBox combo_nor_flash_mode{"combo_nor_flash_mode"};
  std::array<TComboBox*, 32> combo_norflash_adr{};
  std::array<TLabel*, 32> lbl_adr{};
  std::array<TComboBox*, 16> combo_norflash_data{};
  std::array<TLabel*, 16> lbl_norflash_data{};
  TComboBox combo_norflash_ce_q{"combo_norflash_ce_q", true};
  TComboBox combo_norflash_oe_q{"combo_norflash_oe_q", true};
  TComboBox combo_norflash_we_q{"combo_norflash_we_q", true};
  TComboBox combo_norflash_wp_q{"combo_norflash_wp_q", true};
  TComboBox combo_norflash_rst_q{"combo_norflash_rst_q", true};
  TComboBox combo_norflash_byte_q{"combo_norflash_byte_q", true};
  TComboBox combo_norflash_address{"combo_norflash_address"};
  TEdit txt_norflash_binary{"txt_norflash_binary"};
  TButton bt_norflash_open_bin{"bt_norflash_open_bin", "..."};
  TButton bt_norflash_programming{"bt_norflash_programming", "program"};
  // Pinloom's additions, as on the SPI page.
  TCheckBox chk_nor_identify{"chk_nor_identify", "Identify by CFI"};
  TComboBox combo_nor_image_format{"combo_nor_image_format"};
  TButton bt_nor_identify{"bt_nor_identify", "identify"};
  TLabel lbl_nor_part{"lbl_nor_part", ""};
  TLabel lbl_nor_image{"lbl_nor_image", ""};

  // Init page
  TMemo MemoInit{"MemoInit"};
  TButton Button1{"Button1", "Button1"};

  // Connection test page (Pinloom's own, after the system's pages): the netlist and the
  // constraints file, Run, and the last test's nets (failing first) with a summary.
  static constexpr int kPageConnectionTest = 4;
  TLabel lbl_conntest_netlist{"lbl_conntest_netlist", "Netlist"};
  TEdit txt_conntest_netlist{"txt_conntest_netlist"};
  TButton bt_conntest_open_netlist{"bt_conntest_open_netlist", "..."};
  TLabel lbl_conntest_constraints{"lbl_conntest_constraints", "Constraints"};
  TEdit txt_conntest_constraints{"txt_conntest_constraints"};
  TButton bt_conntest_open_constraints{"bt_conntest_open_constraints", "..."};
  TButton bt_conntest_run{"bt_conntest_run", "Run"};
  TLabel lbl_conntest_summary{"lbl_conntest_summary", ""};
  TListView lv_conntest{"lv_conntest"};
  // Run: the page's files become the session's connection-test settings, and the
  // session runs the test; the list follows its result (ShowConnectionTest).
  void bt_conntest_runClick();
  void ShowConnectionTest();

  // All 64 pin lists in the order SPI (sck, mosi, miso, cs), binary counter bits 0-5,
  // NOR address 0-31, NOR data 0-15, NOR ce, oe, we, wp, rst, byte.
  std::array<TComboBox*, 64> PinLists() const;

  // ---- The chain view (Pinloom's own): the whole chain, every device at once ----
  TButton bt_chain_sample{"bt_chain_sample", "Sample chain"};
  TButton bt_chain_extest{"bt_chain_extest", "Extest chain"};
  TButton bt_chain_bsdl{"bt_chain_bsdl", "BSDL file..."};
  TButton bt_chain_no_bsdl{"bt_chain_no_bsdl", "No file"};
  // The instructions the view offers for a device: BYPASS and those of EXTEST, SAMPLE,
  // HIGHZ and CLAMP its BSDL file defines.
  static std::vector<std::string> ChainViewInstructions(const TChainDevice& device);
  // A BSDL file for the device, chosen in a file dialog; a file that does not fit the
  // chain is used only when the user says so. False when nothing changed.
  bool ChooseChainDeviceBsdl(int32_t position);
  // No BSDL file for the device (it stays in BYPASS, also after the next detection).
  bool ClearChainDeviceBsdl(int32_t position);
  bool SetChainDeviceInstruction(int32_t position, const std::string& instruction);
  // Drives a pin ("DEVICE.PORT") at `value`, its device in EXTEST, and runs the chain's
  // Extest at once, so the view shows what the pins read with it.
  bool DriveChainPin(const std::string& name, bool value);
  void bt_chain_sampleClick();
  void bt_chain_extestClick();

  // ---- Status bar ----
  TStatusBar StatusBar1{"StatusBar1", 3};
  TProgressBar ProgressGauge{"ProgressGauge"};

  // ---- Main menu ----
  TMenuItem File1{"File1", "File"};
  TMenuItem open1{"open1", "open"};
  TMenuItem Menuopenprojectfile{"Menuopenprojectfile", "project file"};
  TMenuItem Open1{"Open1", "bsdl"};
  TMenuItem save1{"save1", "save"};
  TMenuItem saveprojectfile{"saveprojectfile", "project file"};
  TMenuItem currentprojectfile1{"currentprojectfile1", "current project file"};
  TMenuItem FileSeparator{"FileSeparator", "-"};
  TMenuItem close1{"close1", "close"};
  TMenuItem Settings1{"Settings1", "Settings"};
  TMenuItem ItemBSDLCellsWriteOnly{"ItemBSDLCellsWriteOnly", "BSDL_Cells: WriteOnly", true};
  TMenuItem ItemBSDLCellsAddOnly{"ItemBSDLCellsAddOnly", "BSDL_Cells: AddOnly", true};
  TMenuItem ItemJTAGCLK{"ItemJTAGCLK", "JTAG CLK:"};
  TMenuItem ItemHighSpeedClock{"ItemHighSpeedClock", "High-speed clock (H-series)", true};
  // Read the programmed range back and compare it with the image after programming.
  TMenuItem ItemVerifyAfterProgramming{"ItemVerifyAfterProgramming", "Verify after programming",
                                       true};
  // SPI flashes clocked with two chained scans per bit instead of three.
  TMenuItem ItemFastSpiClocking{"ItemFastSpiClocking", "Fast SPI clocking (2 scans per bit)", true};
  // Pinloom's own: play an SVF file (File), record every job's scans as SVF (Settings).
  TMenuItem ItemPlaySvf{"ItemPlaySvf", "play SVF file"};
  TMenuItem ItemRecordSvf{"ItemRecordSvf", "Record scans as SVF...", true};
  TMenuItem ItemBsdlLibrary{"ItemBsdlLibrary", "BSDL library directories..."};
  TMenuItem View1{"View1", "View"};
  TMenuItem BSDLFileInterpreter1{"BSDLFileInterpreter1", "BSDL File Interpreter", true};
  TMenuItem ProtocolWindow{"ProtocolWindow", "Protocol Window", true};
  TMenuItem ViewSeparator{"ViewSeparator", "-"};
  TMenuItem Expert1{"Expert1", "Expert", true};
  // Pinloom's own, after the system's items: the Pins window, then the arrangement.
  TMenuItem ItemPinsView{"ItemPinsView", "Pins", true};
  TMenuItem ItemArrangeWindows{"ItemArrangeWindows", "Arrange windows"};
  TMenuItem Help1{"Help1", "Help"};
  TMenuItem ItemInfo{"ItemInfo", "Info"};
  // Declared after its items: it is destroyed first and stops watching them while they
  // still exist.
  TMainMenu MainMenu1{"MainMenu1"};

  TTimer Timer_StartUp{"Timer_StartUp", 250};

  // ---- Program entry and main window commands ----
  void FormCreate();
  void bt_cancelClick();
  void close1Click();
  void BSDLFileInterpreter1Click();
  void ItemPinsViewClick();
  void ProtocolWindowClick();
  void Expert1Click();
  // Shows the three windows side by side, filling the screen: the main window, the BSDL
  // interpreter, the protocol.
  void ItemArrangeWindowsClick();
  // The current project's directory (empty without a project): where the image dialogs
  // start.
  std::string ProjectDirectory() const;
  void ItemInfoClick();
  void MainMenu1Change();
  void StatusBar1Resize();
  void Timer_StartUpTimer();

  // ---- BSDL loading (src/bsdl/bsdl_loading.cpp) ----
  // Interprets the BSDL file and rebuilds the 64 pin lists from its ports; does nothing
  // when no file exists at the path. Parse errors pass through.
  void LoadBSDLFile(const std::string& path);
  void Open1Click();

  // ---- Binary Counter and Init pages ----
  void bt_bitcounter_executeClick();
  // The counter run with the page's settings, and what it did.
  TCounterResult RunBinaryCounter();
  void ApplyInitValues();
  void Button1Click();

  // ---- SPI Flasher page ----
  void combo_spi_flashChange();
  void bt_open_spi_fileClick();
  // The SPI transfers on the given cells: a read-back transfer replaces each byte by
  // the one received; the write-only one streams. False when the adapter failed.
  bool SPIWriteRead(uint8_t* buffer, int32_t count, int32_t sck, int32_t cs, int32_t mosi,
                    int32_t miso);
  bool SPIWriteOnly(const uint8_t* buffer, int32_t count, int32_t sck, int32_t cs, int32_t mosi);
  void bt_spi_flasher_programClick();
  // The page's settings (the adapter's TCK included), and a run on them under the run
  // lock; the "program" button runs Program, the CLI all four.
  TSpiSettings SpiSettings();
  using TSpiRun = TFlashJob;
  // A read takes `length` bytes from `address` (nothing: to the end of the flash).
  TSpiResult RunSpiFlasher(TSpiRun run, uint32_t address = 0,
                           std::optional<uint32_t> length = std::nullopt);

  // ---- NOR flash page (pin mapping and flash table) ----
  void combo_norflashChange();

  // ---- Project files (src/app/form_project.cpp) ----
  void MenuopenprojectfileClick();
  void saveprojectfileClick();
  void currentprojectfile1Click();
  // Writes the settings to `path` and makes it the current project; a failure shows
  // "Exception on creating project file" and leaves the file as it was. True when
  // written.
  bool SaveProjectFile(const std::string& path);
  using TProjectLoad = ::TProjectLoad;
  // The open command after its dialog: restores the settings from the project file at
  // `path` (messages as the command shows them; a missing file shows none).
  TProjectLoad LoadProjectFile(const std::string& path);
  // The settings as the controls hold them, paths as full paths or as typed. An image
  // name typed as a relative path belongs to the current project's directory:
  // ResolveAgainstFile(txt_spi_flasher_bin.Text(), ProjectFileName) (platform/paths.h).
  TProjectSettings ProjectSettings() const;
  // ProjectFileName, and its name in status-bar panel 2.
  void SetProjectFileName(const std::string& path);

  // ---- NOR flash page: programming, verify, read, identification (form_nor_page.cpp) ----
  void bt_norflash_open_binClick();
  void bt_norflash_programmingClick();
  // The programming run on the prepared NORFlash, verifying when the Settings item is
  // checked.
  TNorRunResult S29GL512N_Flasher_WORD();
  // The page's ports; the click handler's checks and lookups (with the image when
  // `withImage`), false when they stopped.
  TNorPorts NorPorts() const;
  bool PrepareNorFlash(bool withImage);
  // The page's settings as a NOR job's value (NORFlash as it stands).
  TNorSettings NorSettings();
  // The click handler's work under the run lock, and what it did; the other runs of the
  // page with the same preparation.
  TNorRunResult RunNorProgramming();
  TNorVerifyResult RunNorVerify();
  bool RunNorRead(uint32_t byteAddress, std::optional<uint32_t> length, const std::string& outPath);
  TNorIdResult RunNorIdentify();
  // The bus cycles and flash commands on NORFlash's pins.
  bool NORWriteCycles(std::span<const TNorCycle> cycles);
  bool NORReadCycles(std::span<const uint32_t> addresses, std::span<uint16_t> words);
  std::optional<uint32_t> NORReadDeviceID();
  bool NORWaitToggle(uint32_t wordAddress);
  bool NORSectorErase(uint32_t wordAddress);
  bool MySpansionWriteBuffer(uint32_t wordAddress, std::span<const uint16_t, 16> words, bool wait,
                             bool reset);

  // ---- Adapter discovery and connection ----
  void ListFTDIDevices();
  void cb_FTDI_DeviceDropDown();
  bool OpenDongle(const TDongleInfo& info);
  bool CloseDongle();
  // The listed adapter the selector shows, or nullptr.
  const TDongleInfo* SelectedDongle() const;
  void Bt_ConnectClick();
  void ItemJTAGCLKClick();
  void ItemHighSpeedClockClick();
  void ItemVerifyAfterProgrammingClick();
  void ItemFastSpiClockingClick();
  // File > "play SVF file": plays the file chosen on the connected adapter.
  void ItemPlaySvfClick();
  TSvfResult PlaySvf(const std::string& path);
  // Settings > "Record scans as SVF...": starts recording into the file chosen, or
  // completes the recording.
  void ItemRecordSvfClick();
  // Settings > "BSDL library directories...": the directories of BSDL files the chain's
  // devices take their files from after the installed ones and the project's, entered
  // separated by ';' and kept in the user's settings file for the next start.
  void ItemBsdlLibraryClick();
  // The directories the settings file keeps, given to the session (at start).
  void RestoreBsdlLibrary();

  // ---- Device database and chain detection ----
  // The second part of the start-up timer: the first database found in the search
  // directories; true when one was read.
  void ReadDeviceDatabase();
  bool ReadDeviceDatabase(const std::vector<std::string>& directories);
  void DetectJTAGChain();
  void cb_jtag_devices_oldDropDown();
  void cb_jtag_devices_oldChange();
  // The status-bar position and the programming buttons, after a detection or a change.
  void UpdateChainPosition();

  // ---- Scan engine ----
  FTC_STATUS ShiftIR(uint32_t bits) { return ScanEngine.ShiftIR(bits); }
  FTC_STATUS ShiftDR(uint32_t bits) { return ScanEngine.ShiftDR(bits); }
  FTC_STATUS ScanIR(int32_t position, uint32_t bits) { return ScanEngine.ScanIR(position, bits); }
  FTC_STATUS ScanDR(int32_t position, uint32_t bits) { return ScanEngine.ScanDR(position, bits); }
  bool ShiftCurrentData() { return ScanEngine.ShiftCurrentData().Ok(); }
  void ItemBSDLCellsWriteOnlyClick();
  void ItemBSDLCellsAddOnlyClick();

  // ---- SAMPLE/PRELOAD, EXTEST and pins by name ----
  int32_t FindInstruction(const std::string& name) const {
    return session_.BScan().FindInstruction(name);
  }
  bool LoadAndShift(bool isInstruction) { return session_.BScan().LoadAndShift(isInstruction); }
  void UpdateCellsFromCapture(bool extestMode) {
    session_.BScan().UpdateCellsFromCapture(extestMode);
  }
  void BT_SampleClick();
  void bt_ExtestClick();
  int32_t CellIndexFromPort(const std::string& port) const {
    return session_.Pins().CellIndexFromPort(port);
  }
  bool GetBitIndexDDR(const std::string& port, int32_t& index) const {
    return session_.Pins().GetBitIndexDDR(port, index);
  }
  bool GetBitIndexOutput(const std::string& port, int32_t& index) const {
    return session_.Pins().GetBitIndexOutput(port, index);
  }
  bool GetBitIndexInput(const std::string& port, int32_t& index) const {
    return session_.Pins().GetBitIndexInput(port, index);
  }
  bool SetControlCell(int32_t index, bool enable) {
    return session_.Pins().SetControlCell(index, enable);
  }
  bool SetCellValue(int32_t index, bool value) {
    return session_.Pins().SetCellValue(index, value);
  }

  // ---- Long runs ----
  // The run now active ("Binary counter", "SPI programming", ...), empty when none.
  // While a run holds the lock, the commands that would change the chain, the pins or
  // the image under it are disabled (cancel stays enabled) and the automation object
  // refuses calls: the run's boundary image must not change behind its back.
  const std::string& ActiveRun() const { return activeRun_; }
  class TRunLock {
   public:
    TRunLock(TForm1& form, std::string name);
    ~TRunLock();
    TRunLock(const TRunLock&) = delete;
    TRunLock& operator=(const TRunLock&) = delete;

   private:
    TForm1& form_;
    bool outermost_;
  };
  // Enables or disables a command; while a run holds the lock the change takes effect
  // when the run ends.
  void SetCommandEnabled(TControl& command, bool enabled);

  // ---- Subsystems: the session's ----
  TAdapterConnection& Adapter;
  TDeviceDatabase& DeviceDatabase;
  TScanEngine& ScanEngine;
  TChainDetection& ChainDetection;
  TBoundaryScan& BScan() { return session_.BScan(); }
  TPinAddressing& Pins() { return session_.Pins(); }
  TPinSeam& PinSeam() { return session_.PinSeam(); }
  TRunControl& RunControl() { return session_; }

  // The credit text of status-bar panel 2.
  static constexpr const char* kStatusCredit = "Pinloom boundary-scan tool";

 private:
  // The controls follow the session: its changes are shown, and the chain list's
  // selection and the two shift-mode items tell the session what the user (or the
  // automation object) set on them.
  void FollowSession();
  void SessionChanged(TSessionChange change);
  // The gauge's text: the running phase with its percent, rate and time left, then the
  // job's outcome until the next job starts.
  void ShowJob();
  void RefillPinLists();
  // The pages show these page settings (the session's when another front end changed
  // them), and the settings the pages' controls hold; the lists' rules are the page
  // settings' own.
  void ShowPageSettings(const TPageSettings& pages);
  TPageSettings ControlPageSettings() const;
  static void ShowChoice(TComboBox& list, const TChoice& choice);
  static TChoice ChoiceOf(const TComboBox& list);
  bool loadingProject_ = false;  // the window restores its pages itself
  int sessionToken_ = 0;
  std::vector<std::pair<TControl*, int>> controlTokens_;
  bool showingSession_ = false;  // the controls are being set from the session

  void BuildMenu();
  void WireHandlers();
  // Commands whose handlers are not built yet are shown disabled, not live and idle.
  void DisableUnwiredCommands();
  void WireAdapterHandlers();
  void WireChainHandlers();
  void WireBScanHandlers();
  // Logs in orange where the selected device differs from the BSDL file (IDCODE, IR
  // length).
  void WarnIfDeviceDiffersFromBSDL();
  void WireCounterInitHandlers();
  void WireProjectHandlers();
  void RestoreProjectSettings(const TProjectSettings& settings);
  void WireNorHandlers();
  void WireSpiHandlers();
  void WireSvfHandlers();
  void WireChainViewHandlers();
  // ---- Identify by SFDP/CFI, the image formats, the summaries (form_flash_choices.cpp) ----
  void WireFlashChoiceHandlers();
  void bt_spi_identifyClick();
  void bt_nor_identifyClick();
  // The format selectors' choice (nothing: by the file's name) and back.
  static std::optional<TImageFormat> SelectedFormat(const TComboBox& list);
  static void SelectFormat(TComboBox& list, std::optional<TImageFormat> format);
  // The summary lines: the image as the session reads it, the part a run identified.
  void ShowSpiImage();
  void ShowNorImage();
  void ShowSpiPart(const TSpiResult& result);
  void ShowNorPart(const TNorIdResult& id);
  void WireConnTestHandlers();
  // The page's files from the session's connection-test settings.
  void ShowConnTestSettings();

  // The commands a run locks, and their enabled states from before the run.
  std::vector<TControl*> LockedCommands();
  std::string activeRun_;
  std::vector<std::pair<TControl*, bool>> lockedStates_;

  TSession& session_;
  THost& host_;
  // Storage of the numbered lists and labels that the arrays above point to.
  std::vector<std::unique_ptr<TComboBox>> numberedLists_;
  std::vector<std::unique_ptr<TLabel>> numberedLabels_;
  TPinView pinsView_{session_};
};

// Delay(ms) is the session's (session/session.h): it waits through the session's host.
