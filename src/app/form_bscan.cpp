// TForm1's Sample and Extest buttons.

#include "app/uMain.h"
#include "bscan/device_check.h"
#include "bsdl/uBSDLFileInterpreter.h"
#include "log/uProtocolWindow.h"

void TForm1::WireBScanHandlers() {
  BT_Sample.OnClick = [this] { BT_SampleClick(); };
  bt_Extest.OnClick = [this] { bt_ExtestClick(); };
}

void TForm1::BT_SampleClick() {
  WarnIfDeviceDiffersFromBSDL();
  session_.Sample();
}

void TForm1::WarnIfDeviceDiffersFromBSDL() {
  // The user may know better (a part with a new IDCODE): the finding is a warning and
  // the action goes on.
  const TFrm_BSDLFile& bsdl = session_.Bsdl();
  const std::vector<TCheckRow> rows =
      IdentifyDevice(bsdl.Identity, bsdl.IRLength, session_.Chain(), session_.Position());
  LogMismatches(rows, clOrange);
}

void TForm1::bt_ExtestClick() {
  session_.Extest();
}
