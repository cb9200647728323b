#pragma once
// SAMPLE/PRELOAD and EXTEST: loads instructions and the cell list's values through the
// selected chain device, and writes the captured pin states back into the cell list.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class TFrm_BSDLFile;
class THost;
class TScanEngine;

// How far the Sample action got.
enum class TSampleResult {
  InstructionMissing,  // the file has no SAMPLE/PRELOAD or no EXTEST: stopped before it
  ShiftFailed,         // every step ran, but a load did not shift (logged)
  Done,                // every load shifted; EXTEST drives the sampled states
};

class TBoundaryScan {
 public:
  TBoundaryScan(TFrm_BSDLFile& bsdl, TScanEngine& engine, THost& host)
      : bsdl_(bsdl), engine_(engine), host_(host) {}

  // The instruction the next instruction load uses: an index into the instruction table,
  // -1 while none is selected.
  int32_t SelectedInstruction() const { return selectedInstruction_; }
  void SetSelectedInstruction(int32_t index) { selectedInstruction_ = index; }

  // The first instruction named so (case ignored); SAMPLE and PRELOAD stand in for
  // each other. -1 when none.
  int32_t FindInstruction(const std::string& name) const;
  // Whether the instruction selected last is EXTEST: the device drives its pins from the
  // boundary register.
  bool ExtestSelected() const;
  // Loads the selected instruction (true) or the cell list's values (false) into the
  // image, sets the scan settings and shifts once; true on success.
  bool LoadAndShift(bool isInstruction);
  // Writes the last shift's capture into the cell list (nothing after a failed shift).
  void UpdateCellsFromCapture(bool extestMode);

  // Sample: captures the pins under SAMPLE/PRELOAD, preloads them and switches the
  // device to EXTEST, which drives the states just sampled.
  TSampleResult Sample();
  // Told when the Sample action has loaded EXTEST, so that Extest can be offered.
  std::function<void()> OnExtestLoaded;

  // Extest: drives the cell list's values and reads the inputs back; true when the
  // scan succeeded.
  bool Extest();

  // Probes of the selected device that drive no pin (for checking it against the file).
  // The instruction register's capture, most significant bit first, read while BYPASS
  // is shifted in with the file's instruction length; nothing when that length is not
  // usable or the scan fails.
  std::optional<std::string> CaptureInstructionRegister();
  // The boundary register's length measured under SAMPLE/PRELOAD: a run of ones, then
  // zeros, shifted through the chain (the others in BYPASS, one bit each) until the
  // first zero comes out. Nothing when the file has no SAMPLE, a scan fails or the
  // register is longer than `maxBits`. The register is left holding the probe pattern.
  std::optional<int32_t> MeasureBoundaryLength(uint32_t maxBits);

 private:
  void LoadInstructionImage(size_t entry, size_t bits);
  void LoadCellImage(size_t bits);
  // Selects the instruction by name; false, logged under the shown name, when the file
  // has none.
  bool SelectInstruction(const std::string& name, const std::string& shownName);

  TFrm_BSDLFile& bsdl_;
  TScanEngine& engine_;
  THost& host_;
  int32_t selectedInstruction_ = -1;
};
