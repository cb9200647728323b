#include "bsdl/bsdl_model_check.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bsdl/bsdl_parser.h"
#include "platform/pinloom_error.h"
#include "support/bsdl_fixtures.h"

namespace {

// The parts missing from the model of `text`, or nothing when the parse stops.
std::optional<std::vector<std::string>> MissingAfterParse(std::string_view text) {
  std::vector<TBScan_Cell> cells;
  std::vector<TBScan_InstructionRegister> instructions;
  int32_t irLength = 0;
  try {
    ParseBSDLText(text, cells, instructions, irLength, nullptr, nullptr);
  } catch (const EPinloomError&) {
    return std::nullopt;
  }
  return MissingBSDLParts(cells, instructions, irLength);
}

TEST(MissingBSDLParts, NamesWhatTheFileDidNotGive) {
  const std::string length = "attribute INSTRUCTION_LENGTH of X : entity is 2;\n";
  const std::string opcodes = "attribute INSTRUCTION_OPCODE of X : entity is\n  \"BYPASS (11)\";\n";
  const std::string cells3 = "attribute BOUNDARY_LENGTH of X : entity is 3;\n";
  const std::string entry =
      "attribute BOUNDARY_REGISTER of X : entity is\n  \"1 (BC_1, A, INPUT, X)\";\n";
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {length + opcodes + cells3 + entry, {}},  // two cells undescribed: still usable
      {"root:x:0:0:root:/root:/bin/bash\n",
       {"instruction length", "instructions", "boundary register"}},
      {"attribute INSTRUCTION_LENGTH of X : entity is 0;\n" + opcodes + cells3 + entry,
       {"instruction length"}},
      {length + cells3 + entry, {"instructions"}},
      {length + opcodes + entry, {"boundary register"}},  // entries without a length
      {length + opcodes + cells3, {"described cells"}},
  };
  for (const auto& [text, missing] : cases) {
    EXPECT_EQ(MissingAfterParse(text), missing) << text;
  }
}

// A file cut short anywhere either stops the parse or lacks a part; only the whole
// file (its last line end aside) is usable.
TEST(MissingBSDLParts, EveryTruncationOfAUsableFileIsRefused) {
  std::string file = kDemoChip;
  file.resize(file.find("end DEMO_CHIP"));  // ends with the register's last line
  ASSERT_EQ(MissingAfterParse(file), std::vector<std::string>{});
  ASSERT_EQ(MissingAfterParse(file.substr(0, file.size() - 1)), std::vector<std::string>{});
  for (size_t n = 0; n + 1 < file.size(); ++n) {
    const auto missing = MissingAfterParse(std::string_view(file).substr(0, n));
    EXPECT_TRUE(!missing || !missing->empty()) << "usable after " << n << " bytes";
  }
}

}  // namespace
