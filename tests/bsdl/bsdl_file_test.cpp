/*
 * These tests cover reading a BSDL file into a TBsdlFile: its entity and instruction length,
 * instruction lookup by name in any case, and the data register each instruction selects. That
 * register comes from REGISTER_ACCESS, or else from the standard's defaults. Entity parsing is
 * tested on its own. Files that cannot describe a device must throw an EPinloomError whose message
 * starts with the path.
 */
#include "bsdl/bsdl_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/pinloom_error.h"
#include "support/bsdl_fixtures.h"

namespace {

TEST(BsdlFile, DemoFilesNameTheirRegisters) {
  const auto cpld = ReadBsdlFile(DemoDirectory() + "pl_cpld36.bsd");
  EXPECT_EQ(cpld->Entity, "PL_CPLD36");
  EXPECT_EQ(cpld->IRLength, 8);
  struct Case {
    const char* instruction;
    std::optional<TDataRegister> reg;
  };
  // "preload" in lower case resolves as EXTEST does. HIGHZ and CLAMP select the 1-bit BYPASS
  // register, and USERCODE selects the 32-bit DEVICE_ID register. An instruction missing from the
  // file gives nullopt.
  for (const Case& c : std::vector<Case>{
           {"EXTEST", TDataRegister{"BOUNDARY", 100}},
           {"preload", TDataRegister{"BOUNDARY", 100}},
           {"HIGHZ", TDataRegister{"BYPASS", 1}},
           {"CLAMP", TDataRegister{"BYPASS", 1}},
           {"USERCODE", TDataRegister{"DEVICE_ID", 32}},
           {"INTEST", std::nullopt},  // not an instruction of the file
       }) {
    EXPECT_EQ(cpld->RegisterOf(c.instruction), c.reg) << c.instruction;
  }
  ASSERT_NE(cpld->Instruction("clamp"), nullptr);
  EXPECT_EQ(cpld->Instruction("clamp")->Opcode, "11111010");
  // Every demo device answers HIGHZ and CLAMP.
  for (const char* name : {"pl_cpld36.bsd", "pl_mcu100.bsd", "pl_iox16.bsd"}) {
    const auto file = ReadBsdlFile(DemoDirectory() + name);
    EXPECT_NE(file->Instruction("HIGHZ"), nullptr) << name;
    EXPECT_NE(file->Instruction("CLAMP"), nullptr) << name;
  }
}

// REGISTER_ACCESS as vendors write it: registers of the design with their lengths,
// CAPTURES clauses, tabs and comments; the standard's registers for what it leaves out.
TEST(BsdlFile, RegisterAccessForms) {
  const std::string text = std::string(kDemoChip) +
                           "attribute REGISTER_ACCESS of DEMO_CHIP : entity is\n"
                           "  \"IOCSR[8208]\t(SAMPLE CAPTURES BOUNDARY), \" & -- sized\n"
                           "  \"DEVICE_ID (IDCODE, USERCODE)\";\n";
  // The sized register keeps its bracketed name, and 8208 becomes its length; the tab and the
  // trailing comment are skipped.
  EXPECT_EQ(ReadRegisterAccess(text),
            (std::map<std::string, std::string>{
                {"SAMPLE", "IOCSR[8208]"}, {"IDCODE", "DEVICE_ID"}, {"USERCODE", "DEVICE_ID"}}));
  const TBsdlFile file = ParseBsdlFile("demo_chip.bsd", text);
  EXPECT_EQ(file.RegisterOf("SAMPLE"), (TDataRegister{"IOCSR[8208]", 8208}));
  // EXTEST is not listed, so it falls back to BOUNDARY with kDemoChip's boundary length of 3.
  EXPECT_EQ(file.RegisterOf("EXTEST"), (TDataRegister{"BOUNDARY", 3}));
  EXPECT_EQ(file.RegisterOf("BYPASS"), (TDataRegister{"BYPASS", 1}));
  EXPECT_TRUE(ReadRegisterAccess(kDemoChip).empty());
}

TEST(BsdlFile, EntityNames) {
  for (const auto& [text, entity] : std::vector<std::pair<std::string, std::string>>{
           {kDemoChip, "DEMO_CHIP"},
           {" entity\tmy_chip\n is -- the chip\n attribute X of my_chip : entity is 1;", "MY_CHIP"},
           {"-- entity COMMENTED is\nattribute A of B : entity is 2;", ""},
       }) {
    EXPECT_EQ(ReadBSDLEntity(text), entity) << text;
  }
}

TEST(BsdlFile, FilesThatCannotServeADeviceThrowNamingThePath) {
  std::string noOpcodes = kDemoChip;
  // The replacement has the same 18 characters as "INSTRUCTION_OPCODE", so only the attribute's
  // name changes.
  noOpcodes.replace(noOpcodes.find("INSTRUCTION_OPCODE"), 18, "NOTHING_AT_ALL____");
  for (const std::string& text :
       {std::string(), std::string("garbage"), noOpcodes,
        std::string("attribute BOUNDARY_LENGTH of X : entity is many;")}) {
    try {
      ParseBsdlFile("/lib/x.bsd", text);
      ADD_FAILURE() << "no error for " << text;
    } catch (const EPinloomError& e) {
      // rfind from position 0 returns 0 only when the message begins with the path followed by ":
      // ".
      EXPECT_EQ(std::string(e.what()).rfind("/lib/x.bsd: ", 0), 0u) << e.what();
    }
  }
  EXPECT_THROW(ReadBsdlFile("/nonexistent/x.bsd"), EPinloomError);
}

}  // namespace
