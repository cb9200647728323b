/*
 * Tests for reading the JTAGDEVICES.INI device database and for looking up its entries by IDCODE
 * text. The fixture gives each test its own temporary root, created in SetUp and removed in
 * TearDown. Dir makes a subdirectory and returns it with a trailing slash, and Write puts an INI
 * file into it. The tests drive the session's search over a list of directories, which also logs,
 * and the single-file reader with its outcome codes. They then check the entry matching, the
 * IDCODE check and the order of the search directories.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/fifo.h"
#include "support/session_fixture.h"

namespace {

namespace fs = std::filesystem;

class DeviceDatabaseTest : public SessionFixture {
 protected:
  // The random seed and the test name give each test its own directory, so TearDown's remove_all
  // clears only this test's files.
  fs::path root =
      fs::temp_directory_path() /
      ("pinloom_devdb_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
       ::testing::UnitTest::GetInstance()->current_test_info()->name());

  void SetUp() override { fs::create_directories(root); }
  void TearDown() override { fs::remove_all(root); }

  std::string Dir(const std::string& name) {
    fs::create_directories(root / name);
    // The trailing slash lets callers append the file name directly, as in dir +
    // "JTAGDEVICES.INI".
    return (root / name).string() + "/";
  }
  static void Write(const std::string& dir, const std::string& text) {
    // Binary mode writes the CRLF line ends exactly as they appear in the test strings.
    std::ofstream(dir + "JTAGDEVICES.INI", std::ios::binary) << text;
  }
};

TEST_F(DeviceDatabaseTest, ReadsEntriesInFileOrderAndLogsThem) {
  const std::string dir = Dir("prog");
  // The section names differ in case and the second key has spaces and a quoted value, yet both
  // entries are read. IRLen=260 is stored as 260 - 256 = 4 but flagged unknown. COUNT=3 with only
  // two sections yields an empty third entry.
  Write(dir,
        "[MAIN]\r\nTYPE=PINLOOM\r\nCOUNT=3\r\n"
        "[device0]\r\nDescription=Generic\r\nIDCode=00000000\r\nIRLen=8\r\n"
        "[DEVICE1]\r\ndescription = \"Board CPLD\"\r\nIDCode=1234A0DD\r\nIRLen=260\r\n");
  ASSERT_TRUE(session.ReadDeviceDatabase({dir}));
  ASSERT_EQ(session.DeviceDatabase.Count(), 3);
  EXPECT_EQ(session.DeviceDatabase.Entries()[0], (TFPGATypes{"Generic", "00000000", 8, true}));
  // 260 is kept modulo 256, but no device has that length.
  EXPECT_EQ(session.DeviceDatabase.Entries()[1], (TFPGATypes{"Board CPLD", "1234A0DD", 4, false}));
  EXPECT_EQ(session.DeviceDatabase.Entries()[2],
            (TFPGATypes{"", "", 0, false}));  // COUNT beyond the sections
  EXPECT_EQ(LogEntries(),
            (std::vector<std::pair<std::string, TColor>>{{"Supported devices: ", clGray},
                                                         {"0. device: Generic", clGray},
                                                         {"1. device: Board CPLD", clGray},
                                                         {"2. device: ", clGray}}));
}

TEST_F(DeviceDatabaseTest, FirstFileOfTypePinloomWins) {
  const std::string missing = Dir("missing");
  const std::string wrongType = Dir("wrong");
  const std::string good = Dir("good");
  const std::string later = Dir("later");
  // TYPE must match PINLOOM exactly, so the lower-case file is passed over, the search stops at
  // "good", and "later" is never used.
  Write(wrongType, "[MAIN]\r\nTYPE=pinloom\r\nCOUNT=1\r\n[device0]\r\nDescription=Wrong\r\n");
  Write(good, "[MAIN]\r\nTYPE=PINLOOM\r\nCOUNT=1\r\n[device0]\r\nDescription=Good\r\n");
  Write(later, "[MAIN]\r\nTYPE=PINLOOM\r\nCOUNT=1\r\n[device0]\r\nDescription=Later\r\n");
  ASSERT_TRUE(session.ReadDeviceDatabase({missing, wrongType, good, later}));
  ASSERT_EQ(session.DeviceDatabase.Count(), 1);
  EXPECT_EQ(session.DeviceDatabase.Entries()[0].Description, "Good");
}

// A missing file is passed over in silence; one that is there but cannot serve is named.
TEST_F(DeviceDatabaseTest, NoDatabaseLeavesItEmptyAndNamesTheFilesSkipped) {
  const std::string wrongType = Dir("wrong");
  Write(wrongType, "[MAIN]\r\nTYPE=OTHER\r\nCOUNT=1\r\n");
  const std::string unreadable = Dir("unreadable");
  // A directory named like the database file makes the path exist without being readable as a
  // file. That case is logged in red, while the wrong TYPE is logged in orange.
  std::filesystem::create_directories(unreadable + kDeviceDatabaseFileName);
  // The "none" directory has no file and adds nothing to the log, which is why LogEntries holds
  // only two lines.
  EXPECT_FALSE(session.ReadDeviceDatabase({Dir("none"), wrongType, unreadable}));
  EXPECT_EQ(session.DeviceDatabase.Count(), 0);
  EXPECT_EQ(LogEntries(), (std::vector<std::pair<std::string, TColor>>{
                              {"Device database " + wrongType + kDeviceDatabaseFileName +
                                   " skipped: [MAIN] TYPE is not PINLOOM",
                               clOrange},
                              {"Device database " + unreadable + kDeviceDatabaseFileName +
                                   " skipped: it cannot be read",
                               clRed}}));
}

TEST_F(DeviceDatabaseTest, NegativeCountReadsNoEntries) {
  const std::string dir = Dir("prog");
  Write(dir, "[MAIN]\r\nTYPE=PINLOOM\r\nCOUNT=-5\r\n");
  ASSERT_TRUE(session.ReadDeviceDatabase({dir}));
  EXPECT_EQ(session.DeviceDatabase.Count(), 0);
  EXPECT_EQ(LogMessages(), std::vector<std::string>{"Supported devices: "});
}

TEST_F(DeviceDatabaseTest, FileReaderTellsWhatItFound) {
  const std::string wrongType = Dir("wrong");
  Write(wrongType, "[MAIN]\r\nTYPE=pinloom\r\nCOUNT=1\r\n");
  const std::string good = Dir("good");
  Write(good, "[MAIN]\r\nTYPE=PINLOOM\r\nCOUNT=1\r\n[device0]\r\nDescription=Good\r\n");
  const std::string fifo = Dir("fifo");
  ASSERT_TRUE(MakeFifo(fifo + "JTAGDEVICES.INI"));
  const std::string directory = Dir("directory");
  fs::create_directory(directory + "JTAGDEVICES.INI");
  const std::pair<std::string, TDeviceDatabaseRead> cases[] = {
      {Dir("none"), TDeviceDatabaseRead::Missing},
      {fifo, TDeviceDatabaseRead::Unreadable},
      {directory, TDeviceDatabaseRead::Unreadable},
      {wrongType, TDeviceDatabaseRead::WrongType},
      {good, TDeviceDatabaseRead::Read},
  };
  const THangGuard guard;
  for (const auto& [dir, outcome] : cases) {
    // The vector is seeded with a "kept" entry to show that every outcome other than Read leaves
    // it untouched. Read replaces it, and COUNT=1 keeps the size at 1.
    std::vector<TFPGATypes> entries{{"kept", "", 0, false}};
    EXPECT_EQ(ReadDeviceDatabaseFile(dir + "JTAGDEVICES.INI", entries), outcome) << dir;
    const std::string first = outcome == TDeviceDatabaseRead::Read ? "Good" : "kept";
    ASSERT_EQ(entries.size(), 1u) << dir;
    EXPECT_EQ(entries[0].Description, first) << dir;
  }
}

TEST_F(DeviceDatabaseTest, OnlyLengthsADeviceCanHaveAreKnown) {
  // Only a parsed value from 2 to 255 is known. "0x08" is read as hex, giving 8. "-1" is stored as
  // 255 but stays unknown, so the flag follows the parsed number rather than the stored byte. Text
  // that does not parse, an empty value or a missing key gives 0.
  const std::pair<const char*, TFPGATypes> cases[] = {
      {"IRLen=2", {"", "", 2, true}},    {"IRLen=255", {"", "", 255, true}},
      {"IRLen=0x08", {"", "", 8, true}}, {"IRLen=0", {"", "", 0, false}},
      {"IRLen=1", {"", "", 1, false}},   {"IRLen=-1", {"", "", 255, false}},
      {"IRLen=256", {"", "", 0, false}}, {"IRLen=abc", {"", "", 0, false}},
      {"IRLen=", {"", "", 0, false}},    {"Other=8", {"", "", 0, false}},
  };
  const std::string dir = Dir("prog");
  for (const auto& [line, expected] : cases) {
    // Each case overwrites the same file before it is read.
    Write(dir, std::string("[MAIN]\r\nTYPE=PINLOOM\r\nCOUNT=1\r\n[device0]\r\n") + line + "\r\n");
    std::vector<TFPGATypes> entries;
    ASSERT_EQ(ReadDeviceDatabaseFile(dir + "JTAGDEVICES.INI", entries), TDeviceDatabaseRead::Read);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], expected) << line;
  }
}

// Entry 0 of the demo database (IDCODE 00000000, IRLen 0) only describes unknown devices.
TEST(DeviceDatabaseDemo, EntryZeroMatchesNoDeviceAndKnowsNoLength) {
  // This reads the demo database from the source tree, not a file written by the test.
  std::vector<TFPGATypes> db;
  ASSERT_EQ(ReadDeviceDatabaseFile(std::string(PINLOOM_SOURCE_DIR) + "/demo/JTAGDEVICES.INI", db),
            TDeviceDatabaseRead::Read);
  ASSERT_GE(db.size(), 2u);
  EXPECT_EQ(db[0].IDCode, "00000000");
  EXPECT_FALSE(db[0].IRLenKnown);
  EXPECT_EQ(FindDeviceEntry(db, "00000000"), -1);
  EXPECT_EQ(FindDeviceEntry(db, "F0000000"), -1);
  EXPECT_EQ(FindDeviceEntry(db, db[1].IDCode), 1);
  EXPECT_TRUE(db[1].IRLenKnown);
}

TEST(DeviceDatabaseSearch, ProgramDirectoryThenShareThenDemo) {
  // The search order is the program directory, then ../share/pinloom/ beside it, then the demo
  // directory with a slash appended.
  EXPECT_EQ(
      DeviceDatabaseDirectories("/opt/pl/bin/", "/src/demo"),
      (std::vector<std::string>{"/opt/pl/bin/", "/opt/pl/bin/../share/pinloom/", "/src/demo/"}));
}

TEST(DeviceDatabaseLookup, VersionDigitIgnoredCaseSensitive) {
  const std::vector<TFPGATypes> db{{"Entry0", "0AAAAAAA", 4},
                                   {"Lower", "1234a0dd", 6},
                                   {"Upper", "0234A0DD", 8},
                                   {"Again", "F234A0DD", 9}};
  // The first hex digit is ignored in matching, so "5234A0DD" matches both "0234A0DD" (entry 2)
  // and "F234A0DD" (entry 3), and the lower index is returned.
  EXPECT_EQ(FindDeviceEntry(db, "5234A0DD"), 2);  // version 5 matches version 0, first wins
  EXPECT_EQ(FindDeviceEntry(db, "1234a0dd"), 1);  // only ever read in upper case
  EXPECT_EQ(FindDeviceEntry(db, "12345679"), -1);
  EXPECT_EQ(FindDeviceEntry({}, "12345679"), -1);
}

TEST(DeviceDatabaseLookup, OnlyDeviceIDCodesMatch) {
  // Entries exist for each text, so only the check of the read IDCODE keeps them apart.
  const std::vector<TFPGATypes> db{{"Zeros", "00000000", 2, true},
                                   {"Ones", "FFFFFFFF", 2, true},
                                   {"Even", "1234567A", 2, true},
                                   {"Short", "123", 2, true},
                                   {"Device", "1234567B", 2, true}};
  // Each rejected text has a matching entry, so only the IDCODE check explains the -1. All zeros,
  // all ones, a value whose bit 0 is clear (A is binary 1010), a short text and a non-hex digit
  // all fail that check.
  const std::pair<const char*, int32_t> cases[] = {
      {"00000000", -1}, {"FFFFFFFF", -1}, {"ffffffff", -1}, {"1234567A", -1},
      {"123", -1},      {"1234567G", -1}, {"5234567B", 4},
  };
  for (const auto& [idcode, entry] : cases) {
    EXPECT_EQ(FindDeviceEntry(db, idcode), entry) << idcode;
    // Lookup succeeds exactly for the texts IsDeviceIDCode accepts, which ties the two functions
    // together.
    EXPECT_EQ(IsDeviceIDCode(idcode), entry >= 0) << idcode;
  }
}

}  // namespace
