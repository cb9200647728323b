// TForm1's device database, chain list and shift-mode flags.

#include "app/uMain.h"
#include "log/uProtocolWindow.h"

void TForm1::WireChainHandlers() {
  cb_jtag_devices.OnDropDown = [this] { cb_jtag_devices_oldDropDown(); };
  cb_jtag_devices.OnChange = [this] { cb_jtag_devices_oldChange(); };
  ItemBSDLCellsWriteOnly.OnClick = [this] { ItemBSDLCellsWriteOnlyClick(); };
  ItemBSDLCellsAddOnly.OnClick = [this] { ItemBSDLCellsAddOnlyClick(); };
}

bool TForm1::ReadDeviceDatabase(const std::vector<std::string>& directories) {
  return session_.ReadDeviceDatabase(directories);
}

void TForm1::ReadDeviceDatabase() {
  session_.ReadDeviceDatabase();
}

void TForm1::DetectJTAGChain() {
  // The chain list follows the session's new chain (SessionChanged).
  session_.DetectChain();
}

// Shows the selected chain index in the second status panel (-1 when nothing is selected). The
// three page buttons are enabled only while the chain list holds devices.
void TForm1::UpdateChainPosition() {
  StatusBar1.SetPanelText(1, "ChainIndex: " + std::to_string(cb_jtag_devices.ItemIndex()));
  const bool any = cb_jtag_devices.Count() > 0;
  for (TButton* button :
       {&bt_bitcounter_execute, &bt_spi_flasher_program, &bt_norflash_programming}) {
    // A button without a handler stays disabled rather than doing nothing.
    SetCommandEnabled(*button, any && static_cast<bool>(button->OnClick));
  }
}

// Opening the chain list rescans the chain before it shows, then refreshes the index panel and the
// buttons.
void TForm1::cb_jtag_devices_oldDropDown() {
  DetectJTAGChain();
  UpdateChainPosition();
}

void TForm1::cb_jtag_devices_oldChange() {
  UpdateChainPosition();
}

// Only the check mark toggles; the automation target reads the flag from this menu item.
void TForm1::ItemBSDLCellsWriteOnlyClick() {
  ItemBSDLCellsWriteOnly.SetChecked(!ItemBSDLCellsWriteOnly.Checked());
}

void TForm1::ItemBSDLCellsAddOnlyClick() {
  ItemBSDLCellsAddOnly.SetChecked(!ItemBSDLCellsAddOnly.Checked());
}
