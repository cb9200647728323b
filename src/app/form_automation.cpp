/*
 * Implements the automation target by forwarding each call to the main form, so automation drives
 * the same controls and click handlers a user would. Only ActiveRun adds logic: it names the
 * form's current run first and otherwise an ongoing parse in the BSDL window.
 */
#include "app/form_automation.h"

#include "app/uMain.h"
#include "bsdl/uBSDLFileInterpreter.h"

TPinAddressing& TFormAutomationTarget::Pins() {
  return form_.Pins();
}
TScanEngine& TFormAutomationTarget::ScanEngine() {
  return form_.ScanEngine;
}
bool TFormAutomationTarget::Connected() {
  return form_.Session().Connected();
}
TComboBox& TFormAutomationTarget::cb_FTDI_Device() {
  return form_.cb_FTDI_Device;
}
TComboBox& TFormAutomationTarget::cb_jtag_devices() {
  return form_.cb_jtag_devices;
}
TMenuItem& TFormAutomationTarget::ItemBSDLCellsWriteOnly() {
  return form_.ItemBSDLCellsWriteOnly;
}
void TFormAutomationTarget::BT_SampleClick() {
  form_.BT_SampleClick();
}
void TFormAutomationTarget::bt_ExtestClick() {
  form_.bt_ExtestClick();
}
void TFormAutomationTarget::Bt_ConnectClick() {
  form_.Bt_ConnectClick();
}
void TFormAutomationTarget::cb_FTDI_DeviceDropDown() {
  form_.cb_FTDI_DeviceDropDown();
}
void TFormAutomationTarget::cb_jtag_devices_oldDropDown() {
  form_.cb_jtag_devices_oldDropDown();
}
TSession& TFormAutomationTarget::Session() {
  return form_.Session();
}
std::string TFormAutomationTarget::ActiveRun() const {
  if (!form_.ActiveRun().empty()) return form_.ActiveRun();
  // A parse in the BSDL window also counts as a run, named after its file; empty means nothing
  // runs.
  if (!bsdl_.ParsingFile().empty()) return "the BSDL parse of " + bsdl_.ParsingFile();
  return {};
}
