/*
 * Keeps the scan state of every detected chain device and runs scans over the whole chain. Reset
 * builds devices from detection and SetFile attaches BSDL files. Names resolve through FindDevice
 * and FindPin into TChainPin values, which SetPinValue and SetPinEnabled turn into entries of a
 * device's Set. Sample and Extest pick one instruction name per device. LoadInstructions sends the
 * opcodes unless loaded_ is still valid for the engine's instruction-scan count. ShiftData builds
 * one bit vector per device and stores what comes back. Every per-device vector is indexed by
 * chain position.
 */
#include "chain/chain_model.h"

#include <algorithm>
#include <set>

#include "jtag/scan_engine.h"
#include "log/uProtocolWindow.h"
#include "platform/text_utils.h"

namespace {

constexpr const char* kSampleInstruction = "SAMPLE";
constexpr const char* kLinePrefix = "Chain: ";

// Instructions that drive the pins from the update latches: entering them needs the
// latches preloaded.
bool DrivesFromLatches(const std::string& instruction) {
  return instruction == "EXTEST" || instruction == "CLAMP";
}

// Instructions a device keeps through a chain Sample once it holds them.
bool HoldsPins(const std::string& instruction) {
  return instruction == "HIGHZ" || instruction == "CLAMP";
}

// The opcode's bits, the one nearest TDO (the last character) first.
std::vector<bool> OpcodeBits(const std::string& opcode) {
  // E.g. "0010" gives false, true, false, false; any character other than '1' gives false.
  std::vector<bool> bits;
  for (auto c = opcode.rbegin(); c != opcode.rend(); ++c) bits.push_back(*c == '1');
  return bits;
}

}  // namespace

// ---- TChainDevice ------------------------------------------------------------------------

std::string TChainDevice::Name() const {
  if (!Ref.empty()) return Ref;
  if (File != nullptr && !File->Entity.empty()) return File->Entity;
  if (Known && !Entry.Description.empty()) return Entry.Description;
  return std::to_string(Position);
}

// Works cell by cell: the latched value while Latched reaches that far, else true only for a safe
// value "1" ("0", "X" or none give false). Each Set entry inside the register then wins. The size
// is always the file's cell count.
std::vector<bool> TChainDevice::DriveBits() const {
  if (File == nullptr) return {};
  std::vector<bool> bits(File->Cells.size(), false);
  for (size_t k = 0; k < bits.size(); ++k) {
    if (k < Latched.size()) {
      bits[k] = Latched[k];
    } else {
      bits[k] = File->Cells[k].Safe == "1";
    }
  }
  for (const auto& [cell, value] : Set) {
    if (cell < bits.size()) bits[cell] = value;
  }
  return bits;
}

// Each name is built in the "D(0)" form, which TPortCellMap keys the same way with index -1. The
// set keeps only a port's first cell, so a port with several cells appears once, at its first
// cell.
std::vector<TChainPin> PinsOfDevice(const TChainDevice& device) {
  std::vector<TChainPin> pins;
  if (device.File == nullptr) return pins;
  std::set<std::string> seen;
  for (const TBScan_Cell& cell : device.File->Cells) {
    const TCellPort port = ReadCellPort(cell);
    if (port.Port.empty() || port.Port == "*") continue;
    std::string name = port.Port;
    if (port.Index >= 0) name += "(" + std::to_string(port.Index) + ")";
    if (!seen.insert(name).second) continue;
    const TPinCells cells = device.File->Ports.Find(name);
    pins.push_back({static_cast<size_t>(device.Position), std::move(name), cells});
  }
  return pins;
}

std::vector<TChainPinValue> CapturedPins(const std::vector<TChainDevice>& devices) {
  std::vector<TChainPinValue> values;
  for (const TChainDevice& d : devices) {
    if (!d.HasCapture) continue;
    for (TChainPin& pin : PinsOfDevice(d)) {
      // The input cell is preferred. An output-only pin reads back its output cell's capture, and
      // a cell beyond the capture is skipped.
      const int32_t cell = pin.Cells.Observes() ? pin.Cells.Input : pin.Cells.Output;
      if (cell < 0 || static_cast<size_t>(cell) >= d.Captured.size()) continue;
      std::string name = d.Name() + "." + pin.Port;
      values.push_back(
          {std::move(name), std::move(pin), cell, d.Captured[static_cast<size_t>(cell)]});
    }
  }
  return values;
}

// ---- The model ---------------------------------------------------------------------------

void TChainModel::Reset(const TJTAG_Chain& chain) {
  devices_.clear();
  // DeviceCount sets the size. A shorter detection vector leaves IDCode empty, Entry default and
  // Known and IRLengthKnown false. IRLength is copied even when not known; ScanProblem then
  // refuses to scan.
  for (int32_t i = 0; i < chain.DeviceCount; ++i) {
    const auto k = static_cast<size_t>(i);
    TChainDevice device;
    device.Position = i;
    device.IDCode = k < chain.IDCodes.size() ? chain.IDCodes[k] : std::string();
    if (k < chain.Devices.size()) device.Entry = chain.Devices[k];
    device.Known = k < chain.Known.size() && chain.Known[k];
    device.IRLength = device.Entry.IRLen;
    device.IRLengthKnown = k < chain.IRLenKnown.size() && chain.IRLenKnown[k];
    devices_.push_back(std::move(device));
  }
  // All entries start unknown, so the next LoadInstructions sends a scan.
  loaded_.assign(devices_.size(), std::string());
}

std::string TChainModel::Disagreement(size_t position, const TBsdlFile& file) const {
  const TChainDevice& device = devices_.at(position);
  std::string why;
  // The IR length is compared only when detection measured it. The IDCODE is compared only when
  // the file gives 32 bits and the detected code parses. The result reads e.g. "IR length 8, the
  // chain's 6", joined by ", " to any IDCODE part.
  if (device.IRLengthKnown && device.IRLength != file.IRLength) {
    why = "IR length " + std::to_string(file.IRLength) + ", the chain's " +
          std::to_string(device.IRLength);
  }
  if (file.Identity.IDCode.size() == 32 && IDCodeValue(device.IDCode) &&
      !IDCodeMatchesBSDL(file.Identity.IDCode, device.IDCode)) {
    why += std::string(why.empty() ? "" : ", ") + "IDCODE " + file.Identity.IDCode +
           ", the chain's " + device.IDCode;
  }
  return why;
}

void TChainModel::SetFile(size_t position, std::shared_ptr<const TBsdlFile> file) {
  TChainDevice& device = devices_.at(position);
  device.File = std::move(file);
  device.Instruction = kBypassInstruction;
  device.Captured.clear();
  device.HasCapture = false;
  device.Latched.clear();
  device.Set.clear();
  device.Data.clear();
  // Captured takes the new register's size, all false, but HasCapture stays false until a boundary
  // scan. Clearing loaded_ makes the next load resend the instruction scan.
  if (device.File != nullptr) device.Captured.assign(device.File->Cells.size(), false);
  loaded_.at(position).clear();
}

bool TChainModel::SetInstruction(size_t position, const std::string& name) {
  TChainDevice& device = devices_.at(position);
  const std::string upper = text::UpperCase(name);
  // BYPASS is accepted even without a file. Any other name needs an opcode in the file and a
  // register of known length, and it is stored in the file's own spelling, upper-cased.
  if (upper == kBypassInstruction) {
    device.Instruction = upper;
    return true;
  }
  if (device.File == nullptr) return false;
  const TBScan_InstructionRegister* entry = device.File->Instruction(upper);
  if (entry == nullptr || !device.File->RegisterOf(upper)) return false;
  device.Instruction = text::UpperCase(entry->Name);
  return true;
}

bool TChainModel::SetCell(size_t position, uint32_t cell, bool value) {
  TChainDevice& device = devices_.at(position);
  if (device.File == nullptr || cell >= device.File->Cells.size()) return false;
  device.Set[cell] = value;
  return true;
}

void TChainModel::ClearCells(size_t position) {
  devices_.at(position).Set.clear();
}

std::vector<std::string> TChainModel::LoadedInstructions() const {
  // Any instruction scan the engine made since our own load moves its count past loadedAtScan_,
  // and then no device's instruction counts as known.
  if (engine_.InstructionScans() != loadedAtScan_) {
    return std::vector<std::string>(devices_.size(), std::string());
  }
  return loaded_;
}

// ---- Names -------------------------------------------------------------------------------

std::optional<size_t> TChainModel::FindDevice(std::string_view name, std::string* error) const {
  // A number in range is a position and wins over names, so "1" is device 1 even if another
  // device's reference is "1". Negative or out-of-range numbers are tried as names.
  const std::optional<int32_t> number = text::ParseDecimal(name);
  if (number && *number >= 0 && static_cast<size_t>(*number) < devices_.size()) {
    return static_cast<size_t>(*number);
  }
  // The strongest kind of name that matches decides: a reference designator before an
  // entity before a database description.
  const auto namedBy = [&](auto nameOf) -> std::vector<size_t> {
    std::vector<size_t> found;
    for (size_t k = 0; k < devices_.size(); ++k) {
      const std::string candidate = nameOf(devices_[k]);
      if (!candidate.empty() && text::SameText(candidate, name)) found.push_back(k);
    }
    return found;
  };
  std::vector<size_t> found = namedBy([](const TChainDevice& d) { return d.Ref; });
  if (found.empty()) {
    found = namedBy([](const TChainDevice& d) { return d.File ? d.File->Entity : std::string(); });
  }
  if (found.empty()) {
    found = namedBy([](const TChainDevice& d) { return d.Known ? d.Entry.Description : ""; });
  }
  // Two matches in the first tier that has any make the name ambiguous; later tiers are not tried.
  if (found.size() == 1) return found.front();
  if (error != nullptr) {
    *error = found.empty() ? "no device " + std::string(name) + " on the chain"
                           : "device name " + std::string(name) + " is ambiguous on the chain";
  }
  return std::nullopt;
}

std::optional<TChainPin> TChainModel::FindPin(std::string_view name, std::string* error) const {
  const auto fail = [error](const std::string& why) -> std::optional<TChainPin> {
    if (error != nullptr) *error = why;
    return std::nullopt;
  };
  // Port names hold no dot, so the last one separates the device.
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    const std::optional<size_t> device = FindDevice(name.substr(0, dot), error);
    if (!device) return std::nullopt;
    const TChainDevice& d = devices_[*device];
    if (d.File == nullptr) return fail(d.Name() + " has no BSDL file");
    const std::string port = text::UpperCase(name.substr(dot + 1));
    const TPinCells cells = d.File->Ports.Find(port);
    if (!cells.Observes() && !cells.Drives()) return fail("no port " + port + " on " + d.Name());
    return TChainPin{*device, port, cells};
  }
  const std::string port = text::UpperCase(name);
  std::optional<TChainPin> found;
  for (size_t k = 0; k < devices_.size(); ++k) {
    if (devices_[k].File == nullptr) continue;
    const TPinCells cells = devices_[k].File->Ports.Find(port);
    if (!cells.Observes() && !cells.Drives()) continue;
    if (found) return fail("port " + port + " is on more than one device: name it DEVICE." + port);
    found = TChainPin{k, port, cells};
  }
  if (!found) return fail("no port " + port + " on the chain");
  return found;
}

bool TChainModel::SetPinValue(const TChainPin& pin, bool value) {
  return pin.Cells.Drives() && SetCell(pin.Device, static_cast<uint32_t>(pin.Cells.Output), value);
}

bool TChainModel::SetPinEnabled(const TChainPin& pin, bool enable) {
  if (!pin.Cells.Releasable()) return false;
  // disable is true when the driver is off at 1. With DisableValue 1, enabling writes 0 to the
  // control cell and releasing writes 1.
  const bool disable = pin.Cells.DisableValue != 0;
  return SetCell(pin.Device, static_cast<uint32_t>(pin.Cells.Control), enable ? !disable : disable);
}

// ---- Scans -------------------------------------------------------------------------------

bool TChainModel::Fail(const std::string& what) const {
  AddToProtocol(kLinePrefix + what, clRed);
  return false;
}

std::string TChainModel::ScanProblem() const {
  if (devices_.empty()) return "no chain detected";
  for (const TChainDevice& d : devices_) {
    // LoadInstructions fills a device without a known opcode with IRLength ones, so every length
    // must be known and positive.
    if (!d.IRLengthKnown || d.IRLength <= 0) {
      return "the IR length of device " + std::to_string(d.Position) + " is not known";
    }
  }
  return {};
}

bool TChainModel::LoadInstructions(const std::vector<std::string>& names) {
  // names holds one entry per device; nothing is sent while the devices are known to hold them
  // already.
  if (LoadedInstructions() == names) return true;
  std::vector<std::vector<bool>> in;
  for (size_t k = 0; k < devices_.size(); ++k) {
    const TChainDevice& d = devices_[k];
    const TBScan_InstructionRegister* entry =
        d.File != nullptr ? d.File->Instruction(names[k]) : nullptr;
    // All ones, the JTAG bypass opcode, for a device without a file or without this instruction.
    in.push_back(entry != nullptr ? OpcodeBits(entry->Opcode)
                                  : std::vector<bool>(static_cast<size_t>(d.IRLength), true));
  }
  std::vector<std::vector<bool>> out;
  if (engine_.ScanChain(true, in, out) != FTC_SUCCESS) {
    loaded_.assign(devices_.size(), std::string());
    return Fail("the instruction scan failed");
  }
  loaded_ = names;
  loadedAtScan_ = engine_.InstructionScans();
  return true;
}

bool TChainModel::ShiftData(const std::vector<std::string>& names) {
  std::vector<std::vector<bool>> in;
  for (size_t k = 0; k < devices_.size(); ++k) {
    const TChainDevice& d = devices_[k];
    // Only the boundary register gets real values, from DriveBits. Any other register gets zeros
    // of its length, and a device with no register found (BYPASS, no file) gets one zero bit.
    const std::optional<TDataRegister> reg =
        d.File != nullptr ? d.File->RegisterOf(names[k]) : std::nullopt;
    if (reg && reg->Name == "BOUNDARY") {
      in.push_back(d.DriveBits());
    } else {
      in.emplace_back(reg ? reg->Bits : 1, false);
    }
  }
  std::vector<std::vector<bool>> out;
  if (engine_.ScanChain(false, in, out) != FTC_SUCCESS) return Fail("the data scan failed");
  for (size_t k = 0; k < devices_.size(); ++k) {
    TChainDevice& d = devices_[k];
    const std::optional<TDataRegister> reg =
        d.File != nullptr ? d.File->RegisterOf(names[k]) : std::nullopt;
    // in[k] becomes Latched because the scan's update puts those values into the latches. BYPASS
    // output is dropped, and other registers land in Data.
    if (reg && reg->Name == "BOUNDARY") {
      d.Captured = out[k];
      d.HasCapture = true;
      d.Latched = in[k];
    } else if (reg && reg->Name != "BYPASS") {
      d.Data = out[k];
    }
  }
  return true;
}

bool TChainModel::Sample() {
  if (const std::string problem = ScanProblem(); !problem.empty()) return Fail(problem);
  const std::vector<std::string> loaded = LoadedInstructions();
  std::vector<std::string> names;
  for (size_t k = 0; k < devices_.size(); ++k) {
    if (devices_[k].File == nullptr) {
      names.emplace_back(kBypassInstruction);
    } else if (HoldsPins(loaded[k])) {
      names.push_back(loaded[k]);
    } else {
      names.emplace_back(kSampleInstruction);
    }
  }
  return LoadInstructions(names) && ShiftData(names);
}

bool TChainModel::Extest() {
  if (const std::string problem = ScanProblem(); !problem.empty()) return Fail(problem);
  const std::vector<std::string> loaded = LoadedInstructions();
  std::vector<std::string> targets;
  std::vector<std::string> entry;
  bool entering = false;
  for (size_t k = 0; k < devices_.size(); ++k) {
    const TChainDevice& d = devices_[k];
    targets.push_back(d.File != nullptr ? d.Instruction : kBypassInstruction);
    // A device enters when its target drives from the latches and it is not known to hold it
    // already. E.g. target EXTEST with loaded "" gives entry SAMPLE, while a device with target
    // BYPASS keeps BYPASS.
    const bool enters = DrivesFromLatches(targets[k]) && loaded[k] != targets[k];
    entering = entering || enters;
    entry.push_back(enters ? kSampleInstruction : targets[k]);
  }
  if (entering) {
    // Capture the pins under SAMPLE/PRELOAD, then preload what was captured (the user's
    // cells over it) before the instruction that drives from the latches is loaded.
    if (!LoadInstructions(entry) || !ShiftData(entry)) return false;
    for (size_t k = 0; k < devices_.size(); ++k) {
      // Entering devices take their capture into Latched. DriveBits lays the user's Set over it,
      // and the next ShiftData shifts the result in under SAMPLE as the preload.
      if (entry[k] != targets[k]) devices_[k].Latched = devices_[k].Captured;
    }
    if (!ShiftData(entry)) return false;
  }
  // The first data scan updates the drive values, the second captures what they did.
  return LoadInstructions(targets) && ShiftData(targets) && ShiftData(targets);
}
