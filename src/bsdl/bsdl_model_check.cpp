/*
 * Reports which parts of a parsed BSDL model are absent by checking its instruction length,
 * instruction list and boundary cells in turn, collecting a name for each gap.
 */
#include "bsdl/bsdl_model_check.h"

#include <algorithm>

std::vector<std::string> MissingBSDLParts(
    const std::vector<TBScan_Cell>& cells,
    const std::vector<TBScan_InstructionRegister>& instructions, int32_t irLength) {
  std::vector<std::string> missing;
  if (irLength <= 0) missing.emplace_back("instruction length");
  if (instructions.empty()) missing.emplace_back("instructions");
  // The else-if adds at most one register name: an empty register is not also reported as
  // undescribed, and one cell with a port is enough to pass.
  if (cells.empty()) {
    missing.emplace_back("boundary register");
  } else if (std::all_of(cells.begin(), cells.end(),
                         [](const TBScan_Cell& cell) { return cell.Port.empty(); })) {
    // Every entry the parser stores has a port.
    missing.emplace_back("described cells");
  }
  return missing;
}
