#pragma once
// Whether a parsed BSDL model can drive a device. The parser loads whatever a file
// gives; a front end that must not go on with half a model asks here what is missing.

#include <cstdint>
#include <string>
#include <vector>

#include "bsdl/bsdl_types.h"

// What the model lacks, in the order a file gives it: "instruction length" (none, or
// not above 0), "instructions", "boundary register" (no cells at all) and "described
// cells" (a register that no entry describes). Empty when nothing is missing; a
// register with some undescribed cells is usable.
std::vector<std::string> MissingBSDLParts(
    const std::vector<TBScan_Cell>& cells,
    const std::vector<TBScan_InstructionRegister>& instructions, int32_t irLength);
