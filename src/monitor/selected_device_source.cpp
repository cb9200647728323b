/*
 * Feeds the pin monitor from the selected chain device. Start first checks that a BSDL file is
 * loaded and that every scan reads back, then puts the device in a state to be scanned. Refresh
 * repeats one data scan and copies the captured and shifted-in bits into a one-device result.
 * Drive and SetDrive read and change a pin's drive through the cell list, and CanDrive allows
 * driving only on the selected device in EXTEST.
 */
#include "monitor/selected_device_source.h"

#include "bscan/boundary_scan.h"
#include "bscan/pin_addressing.h"
#include "bsdl/uBSDLFileInterpreter.h"
#include "jtag/scan_engine.h"
#include "log/uProtocolWindow.h"
#include "monitor/pin_board.h"
#include "platform/bit_ops.h"

bool TSelectedDeviceSource::Start() {
  // With no boundary cells there is nothing to sample or drive.
  if (bsdl_.Cells.empty()) {
    AddToProtocol("Pins: no BSDL file loaded", clRed);
    return false;
  }
  // Every scan must come back with its capture.
  if (engine_.Target().Mode() != TShiftMode{}) {
    AddToProtocol("Pins: the pins need read-back; clear BSDL_Cells: WriteOnly and AddOnly", clRed);
    return false;
  }
  // In EXTEST a scan captures before it drives: one scan first puts the cell list's
  // values on the pins, so the first sample shows them.
  if (bscan_.ExtestSelected()) return bscan_.LoadAndShift(false);
  // A negative index means the BSDL file names no such instruction.
  const int32_t sample = bscan_.FindInstruction("SAMPLE");
  if (sample < 0) {
    AddToProtocol("Pins: the BSDL file has no SAMPLE/PRELOAD instruction", clRed);
    return false;
  }
  // The instruction is selected before this scan, the only one Start makes with true; Refresh
  // always scans with false.
  bscan_.SetSelectedInstruction(sample);
  return bscan_.LoadAndShift(true);
}

bool TSelectedDeviceSource::Refresh(TPinScan& scan) {
  // Taken before the scan so the capture records the mode it was taken in.
  const bool extest = bscan_.ExtestSelected();
  if (!bscan_.LoadAndShift(false)) return false;
  // Always exactly one entry: the devices in BYPASS contribute no pins.
  scan.Devices.resize(1);
  TDeviceCapture& device = scan.Devices.front();
  device.Position = engine_.Target().Position();
  device.Extest = extest;
  const size_t bits = bsdl_.Cells.size();
  device.Captured.resize(bits);
  device.Driven.resize(bits);
  // Bit k of the read and write areas belongs to cell k, so a device with 100 cells copies bits 0
  // ... 99 of each.
  for (size_t k = 0; k < bits; ++k) {
    device.Captured[k] = GetBit(engine_.ReadArea(), k) ? 1 : 0;
    device.Driven[k] = GetBit(engine_.WriteArea(), k) ? 1 : 0;
  }
  bscan_.UpdateCellsFromCapture(extest);
  return true;
}

// Drive and SetDrive ignore their position and rely on this check having passed.
bool TSelectedDeviceSource::CanDrive(int32_t position) const {
  return position == engine_.Target().Position() && bscan_.ExtestSelected();
}

TPinDrive TSelectedDeviceSource::Drive(int32_t, const TPinCells& cells) const {
  // The values are copied by row so DriveOf can look up the output and control cells by index.
  const TCellList list = bsdl_.CellList();
  std::vector<bool> values(static_cast<size_t>(list.Count()));
  for (int row = 0; row < list.Count(); ++row) values[static_cast<size_t>(row)] = list.Value(row);
  return DriveOf(cells, values);
}

bool TSelectedDeviceSource::SetDrive(int32_t, const TPinCells& cells, TPinDrive drive) {
  // Only a pin with a control cell can be released; its control cell is set to false.
  if (drive == TPinDrive::Released) {
    return cells.Releasable() && pins_.SetControlCell(cells.Control, false);
  }
  // The && chain stops at the first failure, so the control cell is enabled only after the output
  // value has been set.
  return cells.Drives() && pins_.SetCellValue(cells.Output, drive == TPinDrive::High) &&
         (!cells.Releasable() || pins_.SetControlCell(cells.Control, true));
}
