#include "bsdl/bsdl_identity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/paths.h"

namespace {

TEST(BSDLIdentity, ReadsTheDemoFiles) {
  const TBSDLIdentity mcu = ReadBSDLIdentity(ReadRegularFile(DemoDirectory() + "pl_mcu100.bsd"));
  EXPECT_EQ(mcu, (TBSDLIdentity{"01001111100000000001010101101011", "0101", 122}));
  const TBSDLIdentity cpld = ReadBSDLIdentity(ReadRegularFile(DemoDirectory() + "pl_cpld36.bsd"));
  EXPECT_EQ(cpld.InstructionCapture, "XXXXXX01");
  EXPECT_EQ(cpld.BoundaryLength, 100);
}

TEST(BSDLIdentity, AttributeForms) {
  struct Case {
    std::string text;
    TBSDLIdentity identity;
  };
  const std::string id =
      "0001"
      "1100010100011010"
      "00001111000"
      "1";
  for (const Case& c : std::vector<Case>{
           // One line, lower case, a string split by "&" over lines with comments.
           {"attribute idcode_register of X : entity is \"" + id + "\";", {id, "", {}}},
           {"attribute IDCODE_REGISTER of X : entity is\n \"0001\" & -- version\n \"" +
                id.substr(4) + "\"; -- rest",
            {id, "", {}}},
           // Commented out, or with the wrong number of bits: no IDCODE.
           {"-- attribute IDCODE_REGISTER of X : entity is \"" + id + "\";", {}},
           {"attribute IDCODE_REGISTER of X : entity is \"0101\";", {}},
           // Other attributes whose names contain the wanted one are not it.
           {"attribute MY_BOUNDARY_LENGTH of X : entity is 9;", {}},
           {"attribute INSTRUCTION_CAPTURE of X : entity is \"1x_01\";"
            " attribute INSTRUCTION_LENGTH of X : entity is 4;"
            " attribute BOUNDARY_LENGTH of X : entity is 17;",
            {"", "1X01", 17}},
           // Values that are not numbers or bit strings stay empty.
           {"attribute BOUNDARY_LENGTH of X : entity is many; attribute INSTRUCTION_CAPTURE of "
            "X : entity is \"01?\";",
            {}},
           // No semicolon: the declaration never ends.
           {"attribute BOUNDARY_LENGTH of X : entity is 5", {}},
       }) {
    EXPECT_EQ(ReadBSDLIdentity(c.text), c.identity) << c.text;
  }
}

}  // namespace
