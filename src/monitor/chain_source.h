#pragma once
// The pins of every chain device that has a BSDL file, as the chain model scans them: one
// data scan of the whole chain per refresh, each device in the instruction the model's
// last Sample or Extest loaded. A device in EXTEST (or CLAMP) drives its pins from the
// values shifted in, so the model's cell values (the user's and the latched ones) are
// what it drives; the others read their pins under SAMPLE/PRELOAD.

#include "monitor/pin_source.h"

class TChainModel;

class TChainSource : public TPinStateSource {
 public:
  explicit TChainSource(TChainModel& chain) : chain_(chain) {}

  // A chain Extest when a device is to drive its pins (it enters EXTEST safely), else a
  // chain Sample: the instructions are loaded and the pins captured once.
  bool Start() override;
  bool Refresh(TPinScan& scan) override;

  bool CanDrive(int32_t position) const override;
  TPinDrive Drive(int32_t position, const TPinCells& cells) const override;
  bool SetDrive(int32_t position, const TPinCells& cells, TPinDrive drive) override;

 private:
  TChainModel& chain_;
};
