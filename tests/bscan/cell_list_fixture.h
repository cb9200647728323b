#pragma once
// A BSDL model put straight into the session's BSDL model: cells, instructions and the
// cell list as a BSDL load leaves it (Value empty, Direction "-" except for control
// cells). `CellListFixture` has no window; `FormCellListFixture` has the main window on
// the same session.

#include <string>
#include <vector>

#include "bsdl/uBSDLFileInterpreter.h"
#include "jtag/chain_fixture.h"

template <class Base>
class TCellListFixtureOn : public TChainFixtureOn<Base> {
 protected:
  TFrm_BSDLFile& Bsdl() { return this->Session().Bsdl(); }
  void SetCells(const std::vector<TBScan_Cell>& cells) {
    Bsdl().Cells = cells;
    Bsdl().CellList().Fill(cells);
  }
  std::string Value(int row) { return Bsdl().ListBoundaryScanCells.Cell(row, colValue + 1); }
  std::string Direction(int row) {
    return Bsdl().ListBoundaryScanCells.Cell(row, colDirection + 1);
  }
  static TBScan_Cell Cell(int num, std::string port, std::string function, std::string safe,
                          std::string ccell = "") {
    return {num, "BC_1", std::move(port), std::move(function), std::move(safe), std::move(ccell),
            "",  ""};
  }
};

using CellListFixture = TCellListFixtureOn<SessionFixture>;
using FormCellListFixture = TCellListFixtureOn<AppFixture>;
