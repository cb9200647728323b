#pragma once
// The main window as the automation object's target: its controls and handlers, and
// the BSDL window's model and cell list.

#include "automation/automation_target.h"

class TForm1;

class TFormAutomationTarget final : public TAutomationTarget {
 public:
  TFormAutomationTarget(TForm1& form, TFrm_BSDLFile& bsdl) : form_(form), bsdl_(bsdl) {}

  TFrm_BSDLFile& BSDLWindow() override { return bsdl_; }
  TPinAddressing& Pins() override;
  TScanEngine& ScanEngine() override;
  bool Connected() override;
  TComboBox& cb_FTDI_Device() override;
  TComboBox& cb_jtag_devices() override;
  TMenuItem& ItemBSDLCellsWriteOnly() override;
  void BT_SampleClick() override;
  void bt_ExtestClick() override;
  void Bt_ConnectClick() override;
  void cb_FTDI_DeviceDropDown() override;
  void cb_jtag_devices_oldDropDown() override;
  TSession& Session() override;
  std::string ActiveRun() const override;

 private:
  TForm1& form_;
  TFrm_BSDLFile& bsdl_;
};
