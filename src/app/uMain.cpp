/*
 * Builds the main window and keeps it bound to the session. The constructor creates the numbered
 * pin lists, sets the designed initial state, wires the handlers, disables commands that still
 * have no handler, builds the menu and then subscribes to the session. SessionChanged copies
 * session state into the controls while showingSession_ is set, so the control subscriptions made
 * in FollowSession do not send those updates back. Page settings move both ways through one fixed
 * order of 64 pin lists from PinLists, used by ShowPageSettings and ControlPageSettings. The other
 * handlers toggle and arrange the side windows and update the status bar and gauge.
 */
#include "app/uMain.h"

#include <filesystem>

#include "app/windows.h"
#include "bsdl/uBSDLFileInterpreter.h"
#include "log/uProtocolWindow.h"
#include "platform/host.h"
#include "platform/version_info.h"

namespace {

const char* const kInfoCredits =
    "Boundary-scan pin tool and flash programmer\n"
    "Written by the Pinloom developers";

}  // namespace

TForm1::TForm1(TSession& session)
    : TForm("Form1", kDesignedCaption, 209, 123, 536, 353),
      ClockDivisor(session.ClockDivisor),
      ProjectFileName(session.ProjectFileName),
      StopRequested(session.StopRequested),
      Adapter(session.Adapter),
      DeviceDatabase(session.DeviceDatabase),
      ScanEngine(session.ScanEngine),
      ChainDetection(session.ChainDetection),
      session_(session),
      host_(session.Host()) {
  // The numbered controls are owned through unique_ptr in numberedLists_ and numberedLabels_. The
  // arrays hold raw pointers to them, which stay valid as the vectors grow because the objects
  // themselves never move.
  auto numberedList = [this](const std::string& name) {
    numberedLists_.push_back(std::make_unique<TComboBox>(name, true));
    return numberedLists_.back().get();
  };
  auto numberedLabel = [this](const std::string& name, const std::string& caption) {
    numberedLabels_.push_back(std::make_unique<TLabel>(name, caption));
    return numberedLabels_.back().get();
  };
  // There are 6 counter bits, 32 address lines and 16 data lines. With the 4 SPI and 6 NOR control
  // lists they make the 64 lists that PinLists returns.
  for (int k = 0; k < 6; ++k) {
    combo_bitcounter_bit[k] = numberedList("combo_bitcounter_bit" + std::to_string(k));
  }
  for (int k = 0; k < 32; ++k) {
    combo_norflash_adr[k] = numberedList("combo_norflash_adr" + std::to_string(k));
    lbl_adr[k] = numberedLabel("lbl_adr" + std::to_string(k), "Adr Bit " + std::to_string(k));
  }
  for (int k = 0; k < 16; ++k) {
    combo_norflash_data[k] = numberedList("combo_norflash_data" + std::to_string(k));
    lbl_norflash_data[k] =
        numberedLabel("lbl_norflash_data" + std::to_string(k), "Data Bit " + std::to_string(k));
  }

  // Top strip, as designed.
  BT_Sample.SetHint("Sample / Preload");
  // Both scan buttons start disabled and hidden. Expert1 shows them, the Bsdl change enables
  // Sample, and a loaded EXTEST enables Extest.
  BT_Sample.SetEnabled(false);
  BT_Sample.SetVisible(false);
  bt_Extest.SetHint("Extest");
  bt_Extest.SetEnabled(false);
  bt_Extest.SetVisible(false);
  Bt_Connect.SetEnabled(false);

  PageControl1.Pages = {
      {"Binary Counter"}, {"SPI Flasher"}, {"NOR Flash"}, {"Init"}, {"Connection test"}};
  PageControl1.SetActivePage(kPageNORFlash);

  // A default TPageSettings supplies the flash types, the NOR mode and the Init lines the window
  // starts with.
  const TPageSettings initial;
  ShowChoice(combo_spi_flash, initial.SpiFlash);
  ShowChoice(combo_norflash, initial.NorFlash);
  ShowChoice(combo_nor_flash_mode, initial.NorMode);
  combo_norflash_address.SetHint("BYTE Address");
  const char* binaryHint =
      "The file must be a plain binary without any format; convert it first if necessary";
  txt_spi_flasher_bin.SetHint(binaryHint);
  txt_norflash_binary.SetHint(binaryHint);

  MemoInit.SetLines(initial.InitLines);
  Button1.SetVisible(false);

  StatusBar1.SetPanelAlignment(0, TStatusPanel::TAlign::Left);
  StatusBar1.SetPanelAlignment(1, TStatusPanel::TAlign::Center);
  StatusBar1.SetPanelAlignment(2, TStatusPanel::TAlign::Right);
  // Panel 2 shows the credit until a project file name is set (the Project change).
  StatusBar1.SetPanelText(2, kStatusCredit);

  WireHandlers();
  // Has to follow WireHandlers, because it disables only those buttons and items that are still
  // without a handler after wiring.
  DisableUnwiredCommands();
  // Last: the menu reports changes of its items from here on.
  BuildMenu();
  FollowSession();
}

void TForm1::DisableUnwiredCommands() {
  for (TButton* button : {&bt_open_spi_file, &bt_norflash_open_bin, &Button1}) {
    if (!button->OnClick) button->SetEnabled(false);
  }
  for (TMenuItem* item : {&Menuopenprojectfile, &saveprojectfile, &currentprojectfile1}) {
    if (!item->OnClick) item->SetEnabled(false);
  }
}

TForm1::~TForm1() {
  // Every subscription is undone and the EXTEST callback cleared, so the session holds nothing
  // that calls into the destroyed form.
  session_.Unsubscribe(sessionToken_);
  for (const auto& [control, token] : controlTokens_) control->Unsubscribe(token);
  session_.BScan().OnExtestLoaded = nullptr;
}

void TForm1::FollowSession() {
  // Goes through SetCommandEnabled, so an EXTEST loaded during a run enables the button only when
  // the run's lock ends.
  session_.BScan().OnExtestLoaded = [this] { SetCommandEnabled(bt_Extest, true); };
  sessionToken_ = session_.Subscribe([this](TSessionChange change) { SessionChanged(change); });
  // What the user or the automation object sets on the chain list and the two shift-mode
  // items is the session's from that moment (the next scan uses it).
  auto follow = [this](TControl& control, std::function<void()> tell) {
    // Each subscription is stored with its control so the destructor can undo it.
    controlTokens_.emplace_back(&control, control.Subscribe([this, tell](TChange) {
      // Changes made while SessionChanged is copying session state into the controls are not sent
      // back to the session.
      if (!showingSession_) tell();
    }));
  };
  follow(cb_jtag_devices, [this] { session_.SelectDevice(cb_jtag_devices.ItemIndex()); });
  // Either shift-mode item sends both check marks together, so a click on one sets the whole mode.
  auto mode = [this] {
    session_.SetMode({ItemBSDLCellsWriteOnly.Checked(), ItemBSDLCellsAddOnly.Checked()});
  };
  follow(ItemBSDLCellsWriteOnly, mode);
  follow(ItemBSDLCellsAddOnly, mode);
  follow(ItemVerifyAfterProgramming,
         [this] { session_.SetVerify(ItemVerifyAfterProgramming.Checked()); });
}

void TForm1::SessionChanged(TSessionChange change) {
  // Restoring the previous value lets calls nest: an inner SessionChanged leaves the flag set
  // until the outer one returns.
  const bool wasShowing = showingSession_;
  showingSession_ = true;
  switch (change) {
    case TSessionChange::Connection:
      cb_FTDI_Device.SetEnabled(!session_.Connected());
      StatusBar1.SetPanelText(0, session_.ConnectionText());
      break;
    case TSessionChange::Chain:
      cb_jtag_devices.BeginUpdate();
      cb_jtag_devices.Clear();
      // One item per IDCODE, so an item index is the same number as the chain position that
      // SelectDevice receives and that Position sets.
      for (const std::string& idcode : session_.Chain().IDCodes) cb_jtag_devices.AddItem(idcode);
      cb_jtag_devices.EndUpdate();
      break;
    case TSessionChange::Position:
      cb_jtag_devices.SetItemIndex(session_.Position());
      break;
    case TSessionChange::ShiftMode:
      ItemBSDLCellsWriteOnly.SetChecked(session_.Mode().WriteOnly);
      ItemBSDLCellsAddOnly.SetChecked(session_.Mode().AddOnly);
      break;
    case TSessionChange::Verify:
      ItemVerifyAfterProgramming.SetChecked(session_.Verify());
      break;
    case TSessionChange::BsdlLoading:
      // While a BSDL file loads, Sample and Extest are off. Sample comes back with the file, and
      // Extest only through OnExtestLoaded.
      SetCommandEnabled(BT_Sample, false);
      SetCommandEnabled(bt_Extest, false);
      break;
    case TSessionChange::Bsdl:
      SetCommandEnabled(BT_Sample, true);
      RefillPinLists();
      break;
    case TSessionChange::Project:
      // Panel 2 rather than the caption, whose text ends in the program version.
      StatusBar1.SetPanelText(
          2, ProjectFileName.empty()
                 ? std::string(kStatusCredit)
                 : "Project: " + std::filesystem::path(ProjectFileName).filename().string());
      break;
    case TSessionChange::Progress:
      ProgressGauge.SetPosition(session_.Progress());
      ShowJob();
      break;
    case TSessionChange::Job:
      ShowJob();
      break;
    case TSessionChange::Settings:
      // During LoadProjectFile the settings are not shown here. RestoreProjectSettings shows them
      // after the load, fitted to the refilled pin lists.
      if (!loadingProject_) ShowPageSettings(session_.Settings());
      break;
    case TSessionChange::Recording:
      ItemRecordSvf.SetChecked(session_.SvfRecording());
      break;
    case TSessionChange::ConnectionTest:
      ShowConnectionTest();
      break;
    case TSessionChange::Adapters:
    case TSessionChange::ChainModel:  // the window shows the chain's devices by position only
    case TSessionChange::PinScope:    // the Pins window follows it itself
    case TSessionChange::Run:         // the run locks commands itself
      break;
  }
  showingSession_ = wasShowing;
}

void TForm1::ShowJob() {
  const TJobProgress& job = session_.Job();
  // While a job runs, the gauge shows no result and the current phase's text, or the job's name
  // when there is no phase. After a job it shows the outcome as Ok or Failed with its text. With
  // neither, it is left as it was.
  if (job.Running()) {
    const TJobPhase* phase = job.CurrentPhase();
    ProgressGauge.SetResult(TGaugeResult::None);
    ProgressGauge.SetText(phase != nullptr ? TJobProgress::StatusText(*phase) : job.Job());
  } else if (const std::optional<TJobOutcome>& outcome = job.Outcome()) {
    ProgressGauge.SetResult(outcome->Ok ? TGaugeResult::Ok : TGaugeResult::Failed);
    ProgressGauge.SetText(outcome->Text);
  }
}

void TForm1::BuildMenu() {
  open1.Items = {&Menuopenprojectfile, &Open1};
  save1.Items = {&saveprojectfile, &currentprojectfile1};
  File1.Items = {&open1, &save1, &FileSeparator, &close1, &ItemPlaySvf};
  Settings1.Items = {
      &ItemBSDLCellsWriteOnly,     &ItemBSDLCellsAddOnly, &ItemJTAGCLK,   &ItemHighSpeedClock,
      &ItemVerifyAfterProgramming, &ItemFastSpiClocking,  &ItemRecordSvf, &ItemBsdlLibrary};
  View1.Items = {&BSDLFileInterpreter1, &ProtocolWindow,    &ViewSeparator, &Expert1,
                 &ItemPinsView,         &ItemArrangeWindows};
  Help1.Items = {&ItemInfo};
  ItemBSDLCellsWriteOnly.SetVisible(false);
  ItemBSDLCellsAddOnly.SetVisible(false);
  // The top menus appear in this order: File, Settings, View, Help.
  for (TMenuItem* top : {&File1, &Settings1, &View1, &Help1}) MainMenu1.Add(top);
}

void TForm1::WireHandlers() {
  bt_cancel.OnClick = [this] { bt_cancelClick(); };
  close1.OnClick = [this] { close1Click(); };
  Open1.OnClick = [this] { Open1Click(); };
  BSDLFileInterpreter1.OnClick = [this] { BSDLFileInterpreter1Click(); };
  ItemPinsView.OnClick = [this] { ItemPinsViewClick(); };
  ProtocolWindow.OnClick = [this] { ProtocolWindowClick(); };
  Expert1.OnClick = [this] { Expert1Click(); };
  ItemArrangeWindows.OnClick = [this] { ItemArrangeWindowsClick(); };
  ItemInfo.OnClick = [this] { ItemInfoClick(); };
  MainMenu1.OnChange = [this] { MainMenu1Change(); };
  StatusBar1.OnResize = [this] { StatusBar1Resize(); };
  Timer_StartUp.OnTimer = [this] { Timer_StartUpTimer(); };
  combo_norflash.OnChange = [this] { combo_norflashChange(); };
  combo_nor_flash_mode.OnChange = [this] { combo_norflashChange(); };
  combo_spi_flash.OnChange = [this] { combo_spi_flashChange(); };
  WireAdapterHandlers();
  WireChainHandlers();
  WireBScanHandlers();
  WireCounterInitHandlers();
  WireProjectHandlers();
  WireNorHandlers();
  WireSpiHandlers();
  WireFlashChoiceHandlers();
  WireSvfHandlers();
  WireChainViewHandlers();
  WireConnTestHandlers();
}

// The order is fixed: SPI sck, mosi, miso and cs; the 6 counter bits; the 32 address lines; the 16
// data lines; then NOR ce, oe, we, wp, rst and byte. Both directions index pages.Pins by this
// position. The const_cast only yields non-const pointers to the form's own members from a const
// method.
std::array<TComboBox*, 64> TForm1::PinLists() const {
  std::array<TComboBox*, 64> lists{};
  size_t n = 0;
  auto self = const_cast<TForm1*>(this);
  for (TComboBox* c : {&self->combo_spi_flasher_sck, &self->combo_spi_flasher_mosi,
                       &self->combo_spi_flasher_miso, &self->combo_spi_flasher_cs}) {
    lists[n++] = c;
  }
  for (TComboBox* c : combo_bitcounter_bit) lists[n++] = c;
  for (TComboBox* c : combo_norflash_adr) lists[n++] = c;
  for (TComboBox* c : combo_norflash_data) lists[n++] = c;
  for (TComboBox* c :
       {&self->combo_norflash_ce_q, &self->combo_norflash_oe_q, &self->combo_norflash_we_q,
        &self->combo_norflash_wp_q, &self->combo_norflash_rst_q, &self->combo_norflash_byte_q}) {
    lists[n++] = c;
  }
  return lists;
}

// Runs while the main window is created, before the other two windows exist: it must
// not write to the log or touch them.
void TForm1::FormCreate() {
  ClockDivisor = 0;
  SetCaption(Caption() + kVersionSeparator + GetAppVersion());
  // The gauge starts at half the status bar's width, inset 3 px at the top and bottom;
  // StatusBar1Resize moves it later.
  ProgressGauge.SetBounds(StatusBar1.Width() / 2, 3, ProgressGauge.Width(),
                          StatusBar1.Height() - 6);
  ProgressGauge.SetPosition(100);
  bt_bitcounter_execute.SetEnabled(false);
  bt_spi_flasher_program.SetEnabled(false);
  bt_norflash_programming.SetEnabled(false);
  combo_norflashChange();
  SPIFlash.Valid = false;
  NORFlash.Valid = false;
  // Every pin list starts empty, and the Bsdl change refills them.
  for (TComboBox* list : PinLists()) list->Clear();
}

void TForm1::ShowChoice(TComboBox& list, const TChoice& choice) {
  // Items and index are set inside one update; the Sorted flag that ChoiceOf reads is not applied
  // here.
  list.BeginUpdate();
  list.SetItems(choice.Items);
  list.SetItemIndex(choice.Index);
  list.EndUpdate();
}

TChoice TForm1::ChoiceOf(const TComboBox& list) {
  TChoice choice;
  choice.Sorted = list.Sorted();
  choice.Items = list.Items();
  choice.Index = list.ItemIndex();
  return choice;
}

void TForm1::ShowPageSettings(const TPageSettings& pages) {
  const std::array<TComboBox*, 64> lists = PinLists();
  for (size_t n = 0; n < lists.size(); ++n) ShowChoice(*lists[n], pages.Pins[n]);
  txt_bitocunter_pause.SetText(pages.CounterPause);
  combo_spi_flash.SetItemIndex(pages.SpiFlash.Index);
  ShowChoice(combo_spi_flash_adr, pages.SpiStart);
  SPIFlash = pages.SPIFlash;
  txt_spi_flasher_bin.SetText(pages.SpiImage);
  ItemFastSpiClocking.SetChecked(pages.FastSpi);
  combo_norflash.SetItemIndex(pages.NorFlash.Index);
  combo_nor_flash_mode.SetItemIndex(pages.NorMode.Index);
  // The page's layout for the type and mode, then the start sector chosen on it.
  combo_norflashChange();
  combo_norflash_address.SetItemIndex(pages.NorStart.Index);
  txt_norflash_binary.SetText(pages.NorImage);
  MemoInit.SetLines(pages.InitLines);
  chk_spi_identify.SetChecked(pages.SpiIdentify);
  SelectFormat(combo_spi_image_format, pages.SpiFormat);
  chk_nor_identify.SetChecked(pages.NorIdentify);
  SelectFormat(combo_nor_image_format, pages.NorFormat);
  ShowSpiImage();
  ShowNorImage();
  ShowConnTestSettings();
}

TPageSettings TForm1::ControlPageSettings() const {
  TPageSettings pages;
  const std::array<TComboBox*, 64> lists = PinLists();
  for (size_t n = 0; n < lists.size(); ++n) pages.Pins[n] = ChoiceOf(*lists[n]);
  pages.CounterPause = txt_bitocunter_pause.Text();
  pages.SpiFlash = ChoiceOf(combo_spi_flash);
  pages.SpiStart = ChoiceOf(combo_spi_flash_adr);
  pages.SPIFlash = SPIFlash;
  pages.SpiImage = txt_spi_flasher_bin.Text();
  pages.FastSpi = ItemFastSpiClocking.Checked();
  pages.NorFlash = ChoiceOf(combo_norflash);
  pages.NorMode = ChoiceOf(combo_nor_flash_mode);
  pages.NorStart = ChoiceOf(combo_norflash_address);
  pages.NORFlash = NORFlash;
  pages.NorImage = txt_norflash_binary.Text();
  pages.InitLines = MemoInit.Lines();
  pages.SpiIdentify = chk_spi_identify.Checked();
  pages.SpiFormat = SelectedFormat(combo_spi_image_format);
  pages.NorIdentify = chk_nor_identify.Checked();
  pages.NorFormat = SelectedFormat(combo_nor_image_format);
  // The connection-test settings come from the session, except the netlist and constraints paths,
  // which are taken from their text fields.
  pages.ConnTest = session_.Settings().ConnTest;
  pages.ConnTest.Netlist = txt_conntest_netlist.Text();
  pages.ConnTest.ConstraintsFile = txt_conntest_constraints.Text();
  return pages;
}

void TForm1::bt_cancelClick() {
  session_.Cancel();
}

void TForm1::close1Click() {
  Close();
}

void TForm1::BSDLFileInterpreter1Click() {
  BSDLFileInterpreter1.SetChecked(!BSDLFileInterpreter1.Checked());
  Frm_BSDLFile->SetVisible(BSDLFileInterpreter1.Checked());
}

void TForm1::ItemPinsViewClick() {
  ItemPinsView.SetChecked(!ItemPinsView.Checked());
  pinsView_.SetVisible(ItemPinsView.Checked());
}

void TForm1::ProtocolWindowClick() {
  ProtocolWindow.SetChecked(!ProtocolWindow.Checked());
  Frm_Protocol->SetVisible(ProtocolWindow.Checked());
}

void TForm1::ItemArrangeWindowsClick() {
  const TScreenArea screen = host_.ScreenArea();
  if (screen.Width <= 0 || screen.Height <= 0) return;
  // The main window keeps a third, the cell list and the log share the rest.
  const int main = screen.Width / 3;
  const int other = (screen.Width - main) / 2;
  SetBounds(screen.Left, screen.Top, main, screen.Height);
  Frm_BSDLFile->SetBounds(screen.Left + main, screen.Top, other, screen.Height);
  Frm_Protocol->SetBounds(screen.Left + main + other, screen.Top, screen.Width - main - other,
                          screen.Height);
  BSDLFileInterpreter1.SetChecked(true);
  Frm_BSDLFile->SetVisible(true);
  ProtocolWindow.SetChecked(true);
  Frm_Protocol->SetVisible(true);
}

std::string TForm1::ProjectDirectory() const {
  // Empty when no project is open, so the file dialogs get no start directory.
  if (ProjectFileName.empty()) return "";
  return std::filesystem::path(ProjectFileName).parent_path().string();
}

void TForm1::Expert1Click() {
  Expert1.SetChecked(!Expert1.Checked());
  const bool expert = Expert1.Checked();
  ItemBSDLCellsWriteOnly.SetVisible(expert);
  ItemBSDLCellsAddOnly.SetVisible(expert);
  BT_Sample.SetVisible(expert);
  bt_Extest.SetVisible(expert);
}

void TForm1::ItemInfoClick() {
  host_.MessageBox(std::string("Pinloom  V ") + GetAppVersion() + "\n\n" + kInfoCredits,
                   TMsgKind::Information);
}

void TForm1::MainMenu1Change() {
  ItemJTAGCLK.SetCaption("JTAG CLK: " + std::to_string(ClockDivisor));
}

void TForm1::StatusBar1Resize() {
  // Every panel gets the same width. The gauge then sits 4 px into panel 1 and is 8 px narrower
  // than panel 0. For example, width 600 with 3 panels gives 200 each, so the gauge sits at x 204
  // with width 192.
  const int width = Width() / StatusBar1.PanelCount();
  for (int i = 0; i < StatusBar1.PanelCount(); ++i) StatusBar1.SetPanelWidth(i, width);
  ProgressGauge.SetBounds(StatusBar1.Panel(0).Width + 4, ProgressGauge.Top(),
                          StatusBar1.Panel(0).Width - 8, ProgressGauge.Height());
}

void TForm1::Timer_StartUpTimer() {
  // Disables itself first so the start-up work runs only once.
  Timer_StartUp.SetEnabled(false);
  AddToProtocol("  ", clGray);
  cb_FTDI_DeviceDropDown();
  ReadDeviceDatabase();
}
