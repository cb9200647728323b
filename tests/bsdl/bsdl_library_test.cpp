/*
 * Checks TBsdlLibrary, which scans the given directories for BSDL files and answers lookups by
 * IDCODE and by entity name, and BsdlIndexCachePath, which places the index cache under
 * XDG_CACHE_HOME or HOME. Each fixture test copies demo chips into a temporary directory, calls
 * SetDirectories and then Refresh, and checks the returned stats, the entries and the paths found.
 * Warnings are read from the log that SetUp makes current; Warnings() returns only the orange
 * lines logged since its previous call, so each check sees just the latest refreshes.
 */
#include "bsdl/bsdl_library.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "log/uProtocolWindow.h"
#include "platform/paths.h"
#include "support/fifo.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class BsdlLibraryTest : public ::testing::Test {
 protected:
  TScriptedHost host;
  // Declared after host, which it is built on: members are initialised in declaration order, so
  // moving it above host would hand it an unconstructed host.
  TLog log{host};
  TLogRecord record;
  TTempDir dir;

  void SetUp() override {
    log.MakeCurrent();
    log.AddSink(record);
  }

  std::string Copy(const std::string& demoFile, const std::string& to) {
    return dir.Write(to, TTempDir::Read(DemoDirectory() + demoFile));
  }
  // The orange lines since the last call.
  std::vector<std::string> Warnings() {
    std::vector<std::string> out;
    for (size_t n = seen_; n < record.Entries().size(); ++n) {
      if (record.Entries()[n].Colour == clOrange) out.push_back(record.Entries()[n].Message);
    }
    // Advances past every entry, not only the orange ones, so a call with nothing new logged
    // returns an empty list.
    seen_ = record.Entries().size();
    return out;
  }

 private:
  size_t seen_ = 0;
};

TEST_F(BsdlLibraryTest, FindsFilesByIDCodeAndEntityAndSkipsWhatDoesNotParse) {
  Copy("pl_cpld36.bsd", "lib/pl_cpld36.bsd");
  Copy("pl_mcu100.bsd", "lib/vendor/MCU.BSDL");
  Copy("pl_iox16.bsd", "lib/iox.bsm");
  dir.Write("lib/broken.bsd", "entity BROKEN is\nattribute BOUNDARY_LENGTH of B : entity is x;\n");
  dir.Write("lib/notes.txt", "not a BSDL file");
  ASSERT_TRUE(MakeFifo(dir / "lib/fifo.bsd"));
  TBsdlLibrary library("");
  library.SetDirectories({dir / "lib"});
  const THangGuard guard;
  const TBsdlLibraryStats stats = library.Refresh();
  // Five files counted and two skipped: the warnings below name broken.bsd and the FIFO as the
  // skipped ones, and three entries remain.
  EXPECT_EQ(stats.Files, 5u);
  EXPECT_EQ(stats.Skipped, 2u);
  ASSERT_EQ(library.Entries().size(), 3u);

  const TBsdlLibraryEntry* mcu = library.FindByIDCode("4F80156B");
  ASSERT_NE(mcu, nullptr);
  EXPECT_EQ(mcu->Path, dir / "lib/vendor/MCU.BSDL");
  EXPECT_EQ(mcu->Entity, "PL_MCU100");
  EXPECT_EQ(mcu->IRLength, 4);
  // The two codes differ only in the top hex digit, the version field, which is matched as a
  // wildcard.
  EXPECT_EQ(library.FindByIDCode("AF80156B"), mcu);  // another version of the part
  EXPECT_EQ(library.FindByIDCode("4F80156A"), nullptr);
  EXPECT_EQ(library.FindByIDCode("junk"), nullptr);
  ASSERT_NE(library.FindByEntity("pl_iox16"), nullptr);
  EXPECT_EQ(library.FindByEntity("pl_iox16")->Path, dir / "lib/iox.bsm");

  const std::vector<std::string> warnings = Warnings();
  ASSERT_EQ(warnings.size(), 2u);
  // Only the start of the broken file's warning is checked, because the reason after the colon
  // comes from the parser; rfind at position 0 returns 0 just when the text starts with the
  // prefix.
  EXPECT_EQ(warnings[0].rfind("BSDL library: skipped " + (dir / "lib/broken.bsd") + ": ", 0), 0u)
      << warnings[0];
  EXPECT_EQ(warnings[1],
            "BSDL library: skipped " + (dir / "lib/fifo.bsd") + ": not a regular file");
}

// The version field and the file's X bits are wildcards: a file with X bits fits every
// device whose other bits are its own.
TEST_F(BsdlLibraryTest, IDCodeBitsMarkedXMatchAnything) {
  // The quoted 16-bit field is 18 characters with its quotes; its last four bits become X, so the
  // file fixes only the upper twelve of them.
  std::string text = TTempDir::Read(DemoDirectory() + "pl_iox16.bsd");
  text.replace(text.find("\"1110011011010010\""), 18, "\"111001101101XXXX\"");
  dir.Write("lib/iox_any.bsd", text);
  TBsdlLibrary library("");
  library.SetDirectories({dir / "lib"});
  library.Refresh();
  // In 0E6D256B bits 27 to 12 read E6D2, the original field 1110011011010010; 7E6DF56B changes the
  // version digit to 7 and the X nibble to F and still matches, while 0E6C256B changes a fixed bit
  // (D to C) and does not.
  EXPECT_NE(library.FindByIDCode("0E6D256B"), nullptr);
  EXPECT_NE(library.FindByIDCode("7E6DF56B"), nullptr);
  EXPECT_EQ(library.FindByIDCode("0E6C256B"), nullptr);
}

TEST_F(BsdlLibraryTest, TheFirstDirectoryWinsAnIDCodeTwoFilesClaim) {
  const std::string first = Copy("pl_mcu100.bsd", "a/mcu.bsd");
  const std::string second = Copy("pl_mcu100.bsd", "b/mcu_copy.bsd");
  TBsdlLibrary library("");
  // b is listed before a, so b's copy is used although both files hold the same part.
  library.SetDirectories({dir / "b", dir / "a"});
  library.Refresh();
  EXPECT_EQ(library.FindByIDCode("4F80156B")->Path, second);
  EXPECT_EQ(Warnings(), std::vector<std::string>{"BSDL library: " + first + " and " + second +
                                                 " both claim IDCODE "
                                                 "01001111100000000001010101101011; " +
                                                 second + " is used"});
}

TEST_F(BsdlLibraryTest, DirectoriesThatCannotBeReadAreNamed) {
  Copy("pl_mcu100.bsd", "good/mcu.bsd");
  ASSERT_TRUE(MakeFifo(dir / "fifo"));
  dir.Write("plain.bsd", "x");
  TBsdlLibrary library("");
  library.SetDirectories({dir / "missing", dir / "fifo", dir / "plain.bsd", dir / "good"});
  const THangGuard guard;
  library.Refresh();
  EXPECT_EQ(library.Entries().size(), 1u);
  EXPECT_EQ(Warnings(), (std::vector<std::string>{
                            "BSDL library: directory not found: " + (dir / "missing"),
                            "BSDL library: not a directory: " + (dir / "fifo"),
                            "BSDL library: not a directory: " + (dir / "plain.bsd"),
                        }));
  if (::geteuid() != 0) {  // root reads any directory
    // With all permissions removed the directory cannot be listed, so the refresh drops the entry
    // found before and warns once.
    fs::permissions(dir / "good", fs::perms::none);
    library.Refresh();
    EXPECT_TRUE(library.Entries().empty());
    EXPECT_EQ(Warnings().size(), 1u);
    fs::permissions(dir / "good", fs::perms::owner_all);
  }
}

// A second refresh parses nothing that did not change; the cache survives a new
// library (a new program run), and a damaged cache only costs a full parse.
TEST_F(BsdlLibraryTest, TheCacheKeepsWhatDidNotChange) {
  Copy("pl_cpld36.bsd", "lib/cpld.bsd");
  const std::string mcu = Copy("pl_mcu100.bsd", "lib/mcu.bsd");
  dir.Write("lib/broken.bsd", "nothing");
  const std::string cache = dir / "cache/pinloom/bsdl-index";
  {
    // This library ends with the block, so the second one below starts from nothing but the cache
    // file.
    TBsdlLibrary library(cache);
    library.SetDirectories({dir / "lib"});
    const TBsdlLibraryStats cold = library.Refresh();
    EXPECT_EQ(cold.Parsed, 3u);
    EXPECT_EQ(cold.Cached, 0u);
  }
  TBsdlLibrary library(cache);
  library.SetDirectories({dir / "lib"});
  TBsdlLibraryStats warm = library.Refresh();
  EXPECT_EQ(warm.Parsed, 0u);
  // The warm run takes all three from the cache, the broken file's failure included, yet still
  // warns about it.
  EXPECT_EQ(warm.Cached, 3u);
  EXPECT_EQ(library.Entries().size(), 2u);
  EXPECT_EQ(Warnings().size(), 2u);  // the broken file is named on every refresh

  // A changed file is parsed again: here it becomes the IOX.
  dir.Write("lib/mcu.bsd", TTempDir::Read(DemoDirectory() + "pl_iox16.bsd"));
  warm = library.Refresh();
  EXPECT_EQ(warm.Parsed, 1u);
  EXPECT_EQ(library.FindByIDCode("4F80156B"), nullptr);
  EXPECT_EQ(library.FindByIDCode("0E6D256B")->Path, mcu);

  // Overwrites the cache with a header line, a partial line and control bytes; the refresh then
  // parses all three files again and ends with the same two entries.
  dir.Write("cache/pinloom/bsdl-index", "PINLOOM BSDL INDEX 1\nhalf\ta line\n\x01\x02");
  warm = library.Refresh();
  EXPECT_EQ(warm.Parsed, 3u);
  EXPECT_EQ(library.Entries().size(), 2u);
}

TEST(BsdlLibrary, CacheFollowsXdg) {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  const std::string saved = xdg != nullptr ? xdg : "";
  ::setenv("XDG_CACHE_HOME", "/tmp/somewhere", 1);
  EXPECT_EQ(BsdlIndexCachePath(), "/tmp/somewhere/pinloom/bsdl-index");
  ::setenv("XDG_CACHE_HOME", "relative/is/ignored", 1);
  EXPECT_EQ(BsdlIndexCachePath(), std::string(std::getenv("HOME")) + "/.cache/pinloom/bsdl-index");
  if (xdg != nullptr) {
    ::setenv("XDG_CACHE_HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_CACHE_HOME");
  }
}

}  // namespace
