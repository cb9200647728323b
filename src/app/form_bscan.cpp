// TForm1's Sample and Extest buttons.

#include "app/uMain.h"

void TForm1::WireBScanHandlers() {
  BT_Sample.OnClick = [this] { BT_SampleClick(); };
  bt_Extest.OnClick = [this] { bt_ExtestClick(); };
}

void TForm1::BT_SampleClick() {
  BScan().Sample();
}

void TForm1::bt_ExtestClick() {
  BScan().Extest();
}
