#pragma once
// A check box: a caption and a check that the user toggles.

#include <functional>
#include <string>

#include "controls/controls.h"

class TCheckBox : public TControl {
 public:
  TCheckBox(std::string name, std::string caption)
      : TControl(std::move(name)), caption_(std::move(caption)) {}

  const std::string& Caption() const { return caption_; }
  bool Checked() const { return checked_; }
  void SetChecked(bool value) { Assign(checked_, value); }

  std::function<void()> OnClick;
  // A user's click: toggles the check and runs OnClick, while the box is enabled and
  // visible.
  void UserClick() {
    if (!Enabled() || !Visible()) return;
    SetChecked(!checked_);
    if (OnClick) OnClick();
  }

 private:
  std::string caption_;
  bool checked_ = false;
};
