#pragma once
// What the automation object acts on: the running program's state and the handlers of
// its controls. The object reads the same controls and runs the same handlers as the
// user's clicks, so a client's actions show in the windows and the log. The main
// window provides this (src/app/automation_target.h).

#include <string>

class TComboBox;
class TFrm_BSDLFile;
class TMenuItem;
class TPinAddressing;
class TScanEngine;
class TSession;

class TAutomationTarget {
 public:
  virtual ~TAutomationTarget() = default;

  // The BSDL interpreter window: the model, BSDLFileName and the cell list.
  virtual TFrm_BSDLFile& BSDLWindow() = 0;
  virtual TPinAddressing& Pins() = 0;
  // The boundary-scan image and ShiftCurrentData.
  virtual TScanEngine& ScanEngine() = 0;

  // Whether the program is connected to an adapter (the session's state).
  virtual bool Connected() = 0;
  // The adapter selector, the chain position list and the Settings item
  // "BSDL_Cells: WriteOnly".
  virtual TComboBox& cb_FTDI_Device() = 0;
  virtual TComboBox& cb_jtag_devices() = 0;
  virtual TMenuItem& ItemBSDLCellsWriteOnly() = 0;

  // The handlers the members run, whatever the controls' enabled state.
  virtual void BT_SampleClick() = 0;
  virtual void bt_ExtestClick() = 0;
  virtual void Bt_ConnectClick() = 0;
  virtual void cb_FTDI_DeviceDropDown() = 0;
  virtual void cb_jtag_devices_oldDropDown() = 0;

  // The session, whose whole-chain model the Chain interface works on.
  virtual TSession& Session() = 0;

  // The name of the operation in progress that automation calls must not disturb (a
  // programming run, the parse of a BSDL file), empty when none.
  virtual std::string ActiveRun() const = 0;
};
