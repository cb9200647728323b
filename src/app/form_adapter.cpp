// TForm1's adapter selector, connect button and clock dialog.

#include <optional>

#include "app/uMain.h"
#include "log/uProtocolWindow.h"
#include "platform/host.h"
#include "platform/text_utils.h"

namespace {

constexpr const char* kConnectCaption = "connect";
constexpr const char* kDisconnectCaption = "disconnect";

}  // namespace

// Attaches each control's event to its member handler; every lambda holds this, so the handlers
// act on this form.
void TForm1::WireAdapterHandlers() {
  cb_FTDI_Device.OnDropDown = [this] { cb_FTDI_DeviceDropDown(); };
  Bt_Connect.OnClick = [this] { Bt_ConnectClick(); };
  ItemJTAGCLK.OnClick = [this] { ItemJTAGCLKClick(); };
  ItemHighSpeedClock.OnClick = [this] { ItemHighSpeedClockClick(); };
  ItemVerifyAfterProgramming.OnClick = [this] { ItemVerifyAfterProgrammingClick(); };
  ItemFastSpiClocking.OnClick = [this] { ItemFastSpiClockingClick(); };
}

void TForm1::ListFTDIDevices() {
  session_.ListAdapters();
}

// The list is rebuilt from a fresh adapter scan each time it opens. The earlier selection is
// restored by position rather than by adapter, and -1 (nothing chosen) becomes the first item.
void TForm1::cb_FTDI_DeviceDropDown() {
  const int remembered = cb_FTDI_Device.ItemIndex();
  cb_FTDI_Device.Clear();
  ListFTDIDevices();
  for (const TDongleInfo& d : Adapter.Dongles()) cb_FTDI_Device.AddItem(TSession::AdapterItem(d));
  cb_FTDI_Device.SetItemIndex(remembered >= 0 ? remembered : 0);
  // Connect is enabled only when the scan listed at least one adapter.
  SetCommandEnabled(Bt_Connect, cb_FTDI_Device.Count() > 0);
}

void TForm1::Bt_ConnectClick() {
  // Any caption other than "connect" means a connection is open. It is closed, and the caption and
  // session flag are reset whatever CloseDongle reports.
  if (Bt_Connect.Caption() != kConnectCaption) {
    CloseDongle();
    Bt_Connect.SetCaption(kConnectCaption);
    session_.SetConnected(false);
    return;
  }
  const std::vector<TDongleInfo>& dongles = Adapter.Dongles();
  if (dongles.empty()) {
    AddToProtocol("Please select a JTAG dongle", clRed);
    return;
  }
  int index = cb_FTDI_Device.ItemIndex();
  if (index < 0 || static_cast<size_t>(index) >= dongles.size()) {
    // Nothing selected while adapters are listed: the first one.
    index = 0;
    cb_FTDI_Device.SetItemIndex(0);
  }
  // The caption and session flag change only when the open succeeds, so after a failed open the
  // button still offers connect.
  if (OpenDongle(dongles[static_cast<size_t>(index)])) {
    Bt_Connect.SetCaption(kDisconnectCaption);
    session_.SetConnected(true);
  }
}

bool TForm1::OpenDongle(const TDongleInfo& info) {
  // The status bar and the selector follow the session (SessionChanged).
  StatusBar1.SetPanelText(0, "");
  // The adapter is opened with the ClockDivisor held at this moment, as last accepted by the clock
  // dialog.
  return session_.Connect(info, ClockDivisor);
}

bool TForm1::CloseDongle() {
  StatusBar1.SetPanelText(0, "");
  // Every close result except TCloseResult::Failed counts as closed.
  return session_.Disconnect() != TCloseResult::Failed;
}

void TForm1::ItemHighSpeedClockClick() {
  // The check mark is toggled first and then read back, so the session gets the new state.
  ItemHighSpeedClock.SetChecked(!ItemHighSpeedClock.Checked());
  session_.SetHighSpeedClock(ItemHighSpeedClock.Checked());
}

void TForm1::ItemVerifyAfterProgrammingClick() {
  // Only the check mark changes here; nothing else is told of it.
  ItemVerifyAfterProgramming.SetChecked(!ItemVerifyAfterProgramming.Checked());
}

void TForm1::ItemFastSpiClockingClick() {
  ItemFastSpiClocking.SetChecked(!ItemFastSpiClocking.Checked());
}

// Gives null when no item is selected or the index lies past the listed adapters, e.g. index 2
// with two adapters.
const TDongleInfo* TForm1::SelectedDongle() const {
  const std::vector<TDongleInfo>& dongles = Adapter.Dongles();
  const int index = cb_FTDI_Device.ItemIndex();
  if (index < 0 || static_cast<size_t>(index) >= dongles.size()) return nullptr;
  return &dongles[static_cast<size_t>(index)];
}

void TForm1::ItemJTAGCLKClick() {
  // The note below the entry: the TCK the typed divisor gives on the connected adapter,
  // or on the one chosen in the selector.
  const uint32_t baseHz = session_.ClockBaseHz(SelectedDongle());
  const std::string answer = Host().NotedInputBox(
      "JTAG frequency",
      "Please enter the clock devider [6Mhz/(1+n)]: ", std::to_string(ClockDivisor),
      [baseHz](const std::string& typed) { return DivisorFrequencyText(typed, baseHz); });
  // An answer that does not parse as an integer leaves ClockDivisor unchanged.
  const std::optional<int32_t> value = text::ParseInteger(answer);
  if (!value) return;
  // A value outside the dialog's range is reported in the protocol and in a warning box, and the
  // divisor is kept.
  if (*value < kMinClockDivisor || *value > kMaxDialogClockDivisor) {
    const std::string message = "The clock divisor must lie between " +
                                std::to_string(kMinClockDivisor) + " and " +
                                std::to_string(kMaxDialogClockDivisor) + ".";
    AddToProtocol(message, clOrange);
    Host().MessageBox(message, TMsgKind::Warning);
    return;
  }
  ClockDivisor = *value;
}
