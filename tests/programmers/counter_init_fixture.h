#pragma once
// The Binary Counter and Init pages' chains of fake devices, with the pages' settings in
// the session's page settings (a window on the session shows them). `Base` is
// CellListFixture (no window) or FormCellListFixture (the main window on the session).

#include <string>
#include <vector>

#include "bscan/cell_list_fixture.h"

// Two devices, the second ("Main") chosen: six counter pins P0..P5 at rows 0..5, each
// with its control cell at row 6 + k (safe 1), except P5, which has none; row 12 an
// input. The counter's bits on P0..P5, no pause.
template <class Base>
class TBinaryCounterFixtureOn : public Base {
 protected:
  void SetUp() override {
    this->SetDatabase({{"Other", "01111111", 6}, {"Main", "02222223", 4}});
    ASSERT_NO_FATAL_FAILURE(
        this->Connect({Base::Device(6, 0x01111111), Base::Device(4, 0x02222223, 13)}));
    TSession& session = this->Session();
    session.DetectChain();
    session.SelectDevice(1);
    this->Bsdl().Instructions = {
        {"BYPASS", "1111", 15}, {"SAMPLE", "0010", 2}, {"EXTEST", "0000", 0}};
    this->Bsdl().IRLength = 4;
    std::vector<TBScan_Cell> cells;
    for (int k = 0; k < 6; ++k) {
      cells.push_back(Base::Cell(k, "P" + std::to_string(k), "OUTPUT3", "X",
                                 k < 5 ? std::to_string(6 + k) : ""));
    }
    for (int k = 0; k < 6; ++k) cells.push_back(Base::Cell(6 + k, "*", "CONTROL", "1"));
    cells.push_back(Base::Cell(12, "IN", "INPUT", "X"));
    this->SetCells(cells);
    for (size_t k = 0; k < 6; ++k) SetCounterBit(k, "P" + std::to_string(k));
    session.Settings().CounterPause = "0";
    session.SettingsChanged();
  }
  // The counter's bit `k` on `port`, the only item of its list.
  void SetCounterBit(size_t k, const std::string& port) {
    TChoice& bit = this->Session().Settings().CounterBit(k);
    bit.SetItems({port});
    bit.Select(0);
  }
};

// One device ("Main") chosen: PIN_XYZ output row 0, control row 1 (safe 1); PIN_LOW
// output row 2, control row 3 (safe 0); NOCTL an output without control cell. The Init
// script's lines are shifted as data-register scans under EXTEST.
template <class Base>
class TInitScriptFixtureOn : public Base {
 protected:
  void SetUp() override {
    this->SetDatabase({{"Main", "02222223", 4}});
    ASSERT_NO_FATAL_FAILURE(this->Connect({Base::Device(4, 0x02222223, 5)}));
    TSession& session = this->Session();
    session.DetectChain();
    session.SelectDevice(0);
    this->Bsdl().IRLength = 4;
    FreshCells();
    session.ScanEngine.SetSettings({false, 5, 1});
    this->MarkLog();
  }
  void FreshCells() {
    this->SetCells({Base::Cell(0, "PIN_XYZ", "OUTPUT3", "X", "1"),
                    Base::Cell(1, "*", "CONTROL", "1"),
                    Base::Cell(2, "PIN_LOW", "OUTPUT3", "X", "3"),
                    Base::Cell(3, "*", "CONTROL", "0"), Base::Cell(4, "NOCTL", "OUTPUT2", "X")});
  }
};
