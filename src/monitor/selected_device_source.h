#pragma once
// The pins of the selected chain device, the others in BYPASS. A device in EXTEST (the
// Sample action has loaded it) repeats the Extest action's data scan: the cell list's
// values are driven and the inputs read back (a first scan at the start drives them).
// Any other device gets SAMPLE/PRELOAD once and then repeats the Sample action's data
// scan, which preloads the values just captured. Either way the cell list follows each
// capture, as after the two actions; a pin's drive is set in the cell list.

#include "monitor/pin_source.h"

class TBoundaryScan;
class TScanEngine;
class TFrm_BSDLFile;
class TPinAddressing;

class TSelectedDeviceSource : public TPinStateSource {
 public:
  TSelectedDeviceSource(TBoundaryScan& bscan, TScanEngine& engine, TFrm_BSDLFile& bsdl,
                        TPinAddressing& pins)
      : bscan_(bscan), engine_(engine), bsdl_(bsdl), pins_(pins) {}

  bool Start() override;
  bool Refresh(TPinScan& scan) override;
  // The selected device in EXTEST (after the Sample action).
  bool CanDrive(int32_t position) const override;
  TPinDrive Drive(int32_t position, const TPinCells& cells) const override;
  bool SetDrive(int32_t position, const TPinCells& cells, TPinDrive drive) override;

 private:
  TBoundaryScan& bscan_;
  TScanEngine& engine_;
  TFrm_BSDLFile& bsdl_;
  TPinAddressing& pins_;
};
