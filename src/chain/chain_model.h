#pragma once
// The whole chain: every detected device with its BSDL file (or none), the instruction
// it is to hold and its boundary cells' state, and the scans that work on all devices at
// once. One instruction scan loads every device's own opcode; one data scan shifts every
// device's selected register (the boundary register, the BYPASS bit, the IDCODE ...).
//
// Entering EXTEST or CLAMP is safe: the device's boundary register is first preloaded
// under SAMPLE/PRELOAD with the values it captured (control cells included), with only
// the cells the user set changed, so no pin changes on entry that nobody asked to drive.
// Devices without a BSDL file stay in BYPASS.
//
// The single-device scans of TBoundaryScan stay as they are; whoever of the two scans
// last leaves its instructions in the devices, and the model notices (through the
// engine's instruction-scan count) when its own are no longer known to be loaded.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bsdl/bsdl_file.h"
#include "jtag/device_database.h"

class TScanEngine;

inline constexpr const char* kBypassInstruction = "BYPASS";

struct TChainDevice {
  int32_t Position = 0;  // chain index, 0 nearest TDI
  std::string IDCode;    // as detected, 8 hex digits
  TFPGATypes Entry;      // the database entry detection took
  bool Known = false;    // whether the database knows the IDCODE
  int32_t IRLength = 0;
  bool IRLengthKnown = false;
  std::string Ref;  // a reference designator the user gave ("" none)
  // The device's BSDL file; nullptr: none, and the device stays in BYPASS.
  std::shared_ptr<const TBsdlFile> File;
  // The instruction the chain's Extest loads (upper case; a name the file defines).
  std::string Instruction = kBypassInstruction;

  // Boundary cells (cell k = boundary bit k; empty while the device has no file):
  std::vector<bool> Captured;    // the last capture of the boundary register
  bool HasCapture = false;       // Captured holds a capture (else nothing was read yet)
  std::vector<bool> Latched;     // what the update latches hold, as last shifted in
  std::map<uint32_t, bool> Set;  // the cells the user set: they override Latched
  // The last capture of a register other than the boundary register (IDCODE ...).
  std::vector<bool> Data;

  bool HasFile() const { return File != nullptr; }
  // The name pins are given with: the reference designator, else the BSDL entity,
  // else the database description, else the position.
  std::string Name() const;
  // The values the next data scan shifts into the boundary register: the cells the user
  // set, else the latches, else the file's safe values (0 where it gives none).
  std::vector<bool> DriveBits() const;
};

// A port element of one device of the chain.
struct TChainPin {
  size_t Device = 0;
  std::string Port;  // as the device's file names it, upper case ("D(0)" for an element)
  TPinCells Cells;
};

// The port elements of a file with their cells, in cell order, each once.
std::vector<TChainPin> PinsOfDevice(const TChainDevice& device);

// What a pin read at its device's last capture: its input cell, else its output cell.
struct TChainPinValue {
  std::string Name;  // "DEVICE.PORT", DEVICE as TChainDevice::Name() gives it
  TChainPin Pin;
  int32_t Cell = -1;
  bool Value = false;
};
// Every pin that has such a cell, of every device with a capture, in chain order and in
// cell order within a device.
std::vector<TChainPinValue> CapturedPins(const std::vector<TChainDevice>& devices);

class TChainModel {
 public:
  explicit TChainModel(TScanEngine& engine) : engine_(engine) {}

  // A new chain: every device without a file, in BYPASS, no references.
  void Reset(const TJTAG_Chain& chain);
  const std::vector<TChainDevice>& Devices() const { return devices_; }
  size_t Count() const { return devices_.size(); }

  // Why a file does not fit the device at a position (IDCODE, IR length); "" when it
  // fits. Only what both sides know is compared.
  std::string Disagreement(size_t position, const TBsdlFile& file) const;
  // Gives the device its file (nullptr: none). The instruction falls back to BYPASS and
  // the cells are forgotten. The caller checks Disagreement first.
  void SetFile(size_t position, std::shared_ptr<const TBsdlFile> file);
  // The instruction the chain's Extest loads into the device: BYPASS, or one its file
  // defines whose register length is known. False (nothing changed) otherwise.
  bool SetInstruction(size_t position, const std::string& name);
  void SetRef(size_t position, std::string ref) { devices_.at(position).Ref = std::move(ref); }
  // A boundary cell the user sets (its value from the next data scan on); false when the
  // device has no such cell.
  bool SetCell(size_t position, uint32_t cell, bool value);
  // Drops the user's cell values of one device.
  void ClearCells(size_t position);

  // ---- Names: DEVICE.PORT ----
  // The device a name gives: its position, reference designator, BSDL entity or
  // database description (case ignored). Nothing when no device or more than one has
  // that name; `error` then says which.
  std::optional<size_t> FindDevice(std::string_view name, std::string* error = nullptr) const;
  // The pin "DEVICE.PORT", or a port name alone when exactly one device with a file has
  // it. Nothing (with the reason in `error`) otherwise.
  std::optional<TChainPin> FindPin(std::string_view name, std::string* error = nullptr) const;
  // Sets the pin's output cell, or its control cell to enable (true) or release the
  // driver; false when the pin has no such cell.
  bool SetPinValue(const TChainPin& pin, bool value);
  bool SetPinEnabled(const TChainPin& pin, bool enable);

  // ---- Scans ----
  // Every device with a file under SAMPLE/PRELOAD (one already holding HIGHZ or CLAMP
  // keeps it), the others in BYPASS; one data scan captures all boundary registers.
  // False (a red line) when the chain cannot be scanned or a scan fails.
  bool Sample();
  // Loads each device's instruction, entering EXTEST and CLAMP safely (see above),
  // shifts the values to drive, then reads every register back after the update.
  bool Extest();

  // The instruction each device holds as far as the model knows ("" unknown).
  std::vector<std::string> LoadedInstructions() const;

 private:
  // Why the chain cannot be scanned as a whole; "" when it can.
  std::string ScanProblem() const;
  // One instruction scan loading these names (BYPASS for a device without a file);
  // nothing is sent when the devices are known to hold them already.
  bool LoadInstructions(const std::vector<std::string>& names);
  // One data scan of the registers the names select; stores what each device captured.
  bool ShiftData(const std::vector<std::string>& names);
  bool Fail(const std::string& what) const;

  TScanEngine& engine_;
  std::vector<TChainDevice> devices_;
  std::vector<std::string> loaded_;  // as far as known; "" unknown
  uint64_t loadedAtScan_ = 0;        // the engine's instruction-scan count after our load
};
