// TForm1's Binary Counter and Init pages.

#include "app/uMain.h"

void TForm1::WireCounterInitHandlers() {
  bt_bitcounter_execute.OnClick = [this] { bt_bitcounter_executeClick(); };
  Button1.OnClick = [this] { Button1Click(); };
}

// The settings are read from the control page before the run lock is taken, and the lock lasts
// until the session's counter run returns.
TCounterResult TForm1::RunBinaryCounter() {
  const TCounterSettings settings = ControlPageSettings().Counter();
  const TRunLock lock(*this, "Binary counter");
  return session_.RunCounter(settings);
}

void TForm1::bt_bitcounter_executeClick() {
  RunBinaryCounter();
}

// Each line of MemoInit is handed to the session's init run.
void TForm1::ApplyInitValues() {
  session_.RunInit(MemoInit.Lines());
}

void TForm1::Button1Click() {
  ApplyInitValues();
}
