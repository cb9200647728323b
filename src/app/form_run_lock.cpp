// TForm1's run lock: the commands a long run disables while it runs.

#include <algorithm>

#include "app/uMain.h"

// The commands a run disables. SetCommandEnabled looks up the same set through lockedStates_ while
// a run holds them.
std::vector<TControl*> TForm1::LockedCommands() {
  return {&Bt_Connect,
          &BT_Sample,
          &bt_Extest,
          &bt_bitcounter_execute,
          &bt_spi_flasher_program,
          &bt_norflash_programming,
          &cb_jtag_devices,
          &Menuopenprojectfile,
          &Open1,
          &ItemJTAGCLK,
          &ItemHighSpeedClock,
          &ItemBSDLCellsWriteOnly,
          &ItemBSDLCellsAddOnly,
          &ItemPlaySvf,
          &ItemRecordSvf,
          &ItemBsdlLibrary,
          &bt_chain_sample,
          &bt_chain_extest,
          &bt_chain_bsdl,
          &bt_chain_no_bsdl};
}

// Only the outermost lock records each command's enabled state and disables it; it is the one
// created while activeRun_ is empty. A nested lock, taken inside a running one, neither disables
// nor restores anything.
TForm1::TRunLock::TRunLock(TForm1& form, std::string name)
    : form_(form), outermost_(form.activeRun_.empty()) {
  if (!outermost_) return;
  form_.activeRun_ = std::move(name);
  for (TControl* command : form_.LockedCommands()) {
    form_.lockedStates_.emplace_back(command, command->Enabled());
    command->SetEnabled(false);
  }
}

TForm1::TRunLock::~TRunLock() {
  if (!outermost_) return;
  for (const auto& [command, enabled] : form_.lockedStates_) command->SetEnabled(enabled);
  form_.lockedStates_.clear();
  form_.activeRun_.clear();
}

// While a run holds the command, a new state is stored and applied when the outermost lock ends,
// so the end of the run does not undo it. Outside a run the state applies at once.
void TForm1::SetCommandEnabled(TControl& command, bool enabled) {
  const auto locked = std::find_if(lockedStates_.begin(), lockedStates_.end(),
                                   [&](const auto& entry) { return entry.first == &command; });
  if (locked != lockedStates_.end()) {
    locked->second = enabled;
  } else {
    command.SetEnabled(enabled);
  }
}
