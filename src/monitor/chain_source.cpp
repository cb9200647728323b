/*
 * Adapts the chain model to a pin state source. Start loads the instructions once, with a chain
 * Sample or a chain Extest. Refresh rescans the chain and copies each device's captured and
 * latched cells into a capture. CanDrive, Drive and SetDrive read and set cell values on the
 * model. Every call that changes the model goes through Changed, so the callback runs after
 * success and failure alike.
 */
#include "monitor/chain_source.h"

#include "chain/chain_model.h"
#include "monitor/pin_board.h"

namespace {

// The name compared with both a device's chosen instruction and the loaded one; only a loaded
// EXTEST makes CanDrive true.
constexpr const char* kExtest = "EXTEST";

// The instruction a device is given so that it reads its pins while others drive.
constexpr const char* kSample = "SAMPLE";

}  // namespace

bool TChainSource::Start() {
  bool drives = false;
  for (const TChainDevice& device : chain_.Devices()) {
    // True as soon as any device with a file has EXTEST chosen; from then on the || skips the
    // test.
    drives = drives || (device.HasFile() && device.Instruction == kExtest);
  }
  // With no device to drive, a plain Sample loads the instructions and captures the pins once.
  if (!drives) return Changed(chain_.Sample());
  // The devices left in BYPASS would show nothing: they read their pins instead.
  for (const TChainDevice& device : chain_.Devices()) {
    // Only devices with a file are switched; the position doubles as the model's device index.
    if (device.HasFile() && device.Instruction == kBypassInstruction) {
      chain_.SetInstruction(static_cast<size_t>(device.Position), kSample);
    }
  }
  return Changed(chain_.Extest());
}

bool TChainSource::Changed(bool result) const {
  if (changed_) changed_();
  return result;
}

bool TChainSource::Refresh(TPinScan& scan) {
  // A failed rescan leaves `scan` untouched but still runs the callback inside Changed.
  if (!Changed(chain_.Rescan())) return false;
  const std::vector<std::string> loaded = chain_.LoadedInstructions();
  scan.Devices.clear();
  for (const TChainDevice& device : chain_.Devices()) {
    const auto k = static_cast<size_t>(device.Position);
    // Devices without a file or without a capture add nothing, so scan.Devices can be shorter than
    // the chain.
    if (!device.HasFile() || !device.HasCapture) continue;
    const std::optional<TDataRegister> reg = device.File->RegisterOf(loaded[k]);
    // A loaded instruction whose register is not BOUNDARY, BYPASS among them, has no pin values to
    // report.
    if (!reg || reg->Name != "BOUNDARY") continue;
    TDeviceCapture& capture = scan.Devices.emplace_back();
    capture.Position = device.Position;
    // Tells ClassifyPin to judge drivers by Driven rather than by Captured.
    capture.Extest = loaded[k] == kExtest;
    capture.Captured.assign(device.Captured.begin(), device.Captured.end());
    capture.Driven.assign(device.Latched.begin(), device.Latched.end());
  }
  return true;
}

bool TChainSource::CanDrive(int32_t position) const {
  const std::vector<std::string> loaded = chain_.LoadedInstructions();
  return position >= 0 && static_cast<size_t>(position) < loaded.size() &&
         loaded[static_cast<size_t>(position)] == kExtest;
}

TPinDrive TChainSource::Drive(int32_t position, const TPinCells& cells) const {
  return DriveOf(cells, chain_.Devices().at(static_cast<size_t>(position)).DriveBits());
}

bool TChainSource::SetDrive(int32_t position, const TPinCells& cells, TPinDrive drive) {
  const TChainPin pin{static_cast<size_t>(position), "", cells};
  if (drive == TPinDrive::Released) return Changed(chain_.SetPinEnabled(pin, false));
  // The && skips enabling when setting the value failed; pins without a control cell need no
  // enabling. The callback runs once for the pair.
  return Changed(chain_.SetPinValue(pin, drive == TPinDrive::High) &&
                 (!cells.Releasable() || chain_.SetPinEnabled(pin, true)));
}
