#pragma once
// A chain of two fake devices, the second ("Main", IR length 4) chosen with six boundary
// cells: OUT_A (output 0, control 1) drives IN_B (input 2) on the board; IO_C is
// bidirectional (3, control 4); 5 is internal. `Base` is CellListFixture (no window) or
// FormCellListFixture (the main window on the same session).

#include <utility>
#include <vector>

#include "bscan/cell_list_fixture.h"

// The fake's opcodes: all ones BYPASS, 1 IDCODE, anything else the boundary register.
inline const std::vector<TBScan_InstructionRegister> kSampleExtestInstructions{
    {"BYPASS", "1111", 15}, {"IDCODE", "0001", 1}, {"SAMPLE", "0010", 2}, {"EXTEST", "0000", 0}};

template <class Base>
class TSampleExtestFixtureOn : public Base {
 protected:
  void SetUp() override {
    this->SetDatabase({{"Other", "01111111", 6}, {"Main", "02222223", 4}});
    ASSERT_NO_FATAL_FAILURE(
        this->Connect({Base::Device(6, 0x01111111), Base::Device(4, 0x02222223, 6)}));
    this->Session().DetectChain();
    this->Session().SelectDevice(1);
    this->Bsdl().Instructions = kSampleExtestInstructions;
    this->Bsdl().IRLength = 4;
    this->SetCells({Base::Cell(0, "OUT_A", "OUTPUT3", "X", "1"), Base::Cell(1, "*", "CONTROL", "1"),
                    Base::Cell(2, "IN_B", "INPUT", "X"), Base::Cell(3, "IO_C", "BIDIR", "X", "4"),
                    Base::Cell(4, "*", "CONTROL", "0"), Base::Cell(5, "*", "INTERNAL", "0")});
  }
  // "Main" as its BSDL file describes it: IDCODE 0x02222223 (the file's version is 0xF),
  // the fake's capture pattern, 6 boundary cells.
  static TBSDLIdentity MainIdentity() {
    return {
        "1111"
        "0010001000100010001000100011",
        "XX01", 6};
  }
  TFakeDevice& Main() { return this->fake->Devices[1]; }
  void SetPins(std::vector<bool> pins) { Main().Pins = std::move(pins); }
};
