#include "bscan/device_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jtag/device_database.h"

namespace {

// 0x4F80156B as the file writes it, most significant bit first.
const std::string kBits = "01001111100000000001010101101011";

TEST(DeviceCheck, IDCodeMatchIgnoresTheVersionAndTheFilesXBits) {
  struct Case {
    std::string file;
    std::string chain;
    bool match;
  };
  for (const Case& c : std::vector<Case>{
           {kBits, "4F80156B", true},
           {kBits, "af80156b", true},   // another version, lower case
           {kBits, "4F80156A", false},  // bit 0
           {kBits, "4F81156B", false},  // a part-number bit
           {"XXXX" + kBits.substr(4, 20) + "XXXXXXX1", "0F8015FF", true},
           {kBits, "4F80156", false},   // not 8 digits
           {kBits, "4F80156G", false},  // not hex
           {"", "4F80156B", false},     // the file gives none
       }) {
    EXPECT_EQ(IDCodeMatchesBSDL(c.file, c.chain), c.match) << c.file << " " << c.chain;
  }
}

TEST(DeviceCheck, IdentifyComparesIDCodeAndIRLength) {
  TJTAG_Chain chain;
  chain.DeviceCount = 2;
  chain.IDCodes = {"1C51A56B", "4F80156B"};
  chain.Devices = {{"CPLD", "1C51A56B", 8, true}, {"MCU", "4F80156B", 4, true}};
  chain.Known = {true, true};
  chain.IRLenKnown = {true, true};
  const TBSDLIdentity file{kBits, "0101", 122};
  EXPECT_EQ(FirstPositionWithIDCode(chain, kBits), 1);
  EXPECT_FALSE(AnyMismatch(IdentifyDevice(file, 4, chain, 1)));

  const std::vector<TCheckRow> wrong = IdentifyDevice(file, 4, chain, 0);
  ASSERT_EQ(wrong.size(), 2u);
  EXPECT_EQ(CheckRowText(wrong[0]),
            "IDCODE: device 0x1C51A56B, file 0x4F80156B mask 0x0FFFFFFF: mismatch");
  EXPECT_EQ(CheckRowText(wrong[1]), "IR length: device 8, file 4: mismatch");

  // A file without an IDCODE, and a device whose length is unknown: nothing to compare.
  chain.IRLenKnown[1] = false;
  const std::vector<TCheckRow> open = IdentifyDevice({}, 4, chain, 1);
  EXPECT_EQ(open[0].Outcome, TCheckOutcome::NotChecked);
  EXPECT_EQ(open[1].Outcome, TCheckOutcome::NotChecked);
  // An instruction length of 0 or below would skip every instruction load.
  EXPECT_EQ(IdentifyDevice(file, 0, chain, 1)[1].Outcome, TCheckOutcome::Mismatch);
  EXPECT_TRUE(IdentifyDevice(file, 4, chain, 2).empty());
}

}  // namespace
