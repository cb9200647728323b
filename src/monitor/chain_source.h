#pragma once
// The pins of every chain device that has a BSDL file, as the chain model scans them: one
// data scan of the whole chain per refresh, each device in the instruction the model's
// last Sample or Extest loaded. A device in EXTEST (or CLAMP) drives its pins from the
// values shifted in, so the model's cell values (the user's and the latched ones) are
// what it drives; the others read their pins under SAMPLE/PRELOAD.
//
// The model is shared with other views of the chain: `changed` is called after every
// call that changed it (instructions, cells, captures), whether or not it succeeded.

#include <functional>
#include <utility>

#include "monitor/pin_source.h"

class TChainModel;

class TChainSource : public TPinStateSource {
 public:
  explicit TChainSource(TChainModel& chain, std::function<void()> changed = {})
      : chain_(chain), changed_(std::move(changed)) {}

  // A chain Extest when a device is to drive its pins (it enters EXTEST safely), else a
  // chain Sample: the instructions are loaded and the pins captured once.
  bool Start() override;
  bool Refresh(TPinScan& scan) override;

  bool CanDrive(int32_t position) const override;
  TPinDrive Drive(int32_t position, const TPinCells& cells) const override;
  bool SetDrive(int32_t position, const TPinCells& cells, TPinDrive drive) override;

 private:
  // Returns `result` after telling that the model changed.
  bool Changed(bool result) const;

  TChainModel& chain_;
  std::function<void()> changed_;
};
