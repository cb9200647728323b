/*
 * Checks the platform layer against fixed expectations. It covers how paths are judged relative
 * and resolved against a base file, and which files are read and which are refused with the
 * system's reason. It also covers integer parsing and hex formatting, the case-insensitive text
 * order, the version record of a program file, and which data directory an installed or build-tree
 * program uses. The tests that build directory trees under the test temp directory remove them
 * first and afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/paths.h"
#include "platform/pinloom_error.h"
#include "platform/text_utils.h"
#include "platform/version_info.h"
#include "support/fifo.h"

namespace {

// Relative as on Linux: everything but "/..." is taken in the base directory, also the
// names the system took as absolute ("a", "~x", "$x", "a:b"); the Windows spellings a
// project file may hold keep their Windows meaning (a drive or a root is absolute).
TEST(IsRelativePath, DecidesAsLinuxDoesAndKeepsWindowsSpellings) {
  // The empty string counts as not relative, and "c:" and "a:b.bin" as relative, while "C:\\x" and
  // "c:/x" are absolute: a drive letter counts only with a slash or backslash after it.
  const std::pair<const char*, bool> cases[] = {{"", false},
                                                {"/abs/x", false},
                                                {"/", false},
                                                {"C:\\x", false},
                                                {"c:/x", false},
                                                {"\\x", false},
                                                {"\\\\server\\share\\x", false},
                                                {"a", true},
                                                {"~x", true},
                                                {"~/fw.bin", true},
                                                {"$x", true},
                                                {"a:b.bin", true},
                                                {"c:", true},
                                                {"ab", true},
                                                {"sub\\file.bin", true},
                                                {"sub/file.bin", true},
                                                {"..\\x", true}};
  // Streaming the path names the failing case, since the loop gives all cases one line.
  for (const auto& [path, relative] : cases) EXPECT_EQ(IsRelativePath(path), relative) << path;
}

TEST(ResolveAgainstFile, RelativePathsLandBesideTheBaseFile) {
  // With an empty base file name a relative path resolves against the current directory, so that
  // expectation is built from it at run time.
  const std::string cwd = std::filesystem::current_path().string();
  // The "." and ".." steps are folded into the result, an absolute path passes unchanged, and an
  // empty path stays empty instead of becoming the base directory.
  const std::pair<std::pair<const char*, const char*>, std::string> cases[] = {
      {{"img/fw.bin", "/work/proj/board.bsc_prj"}, "/work/proj/img/fw.bin"},
      {{"../bsdl/./cpu.bsd", "/work/proj/board.bsc_prj"}, "/work/bsdl/cpu.bsd"},
      {{"fw.bin", ""}, cwd + "/fw.bin"},
      {{"/abs/fw.bin", "/work/proj/board.bsc_prj"}, "/abs/fw.bin"},
      {{"", "/work/proj/board.bsc_prj"}, ""}};
  for (const auto& [in, out] : cases)
    EXPECT_EQ(ResolveAgainstFile(in.first, in.second), out) << in.first;
}

TEST(ReadRegularFile, ReadsRegularFilesAndRefusesAllElse) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(::testing::TempDir()) / "pinloom_regular_file";
  // Clearing first matters: create_symlink throws if a link from an interrupted run is still
  // there.
  fs::remove_all(dir);
  fs::create_directories(dir);
  // Longer than one read and with a NUL byte in it.
  std::string content(200000, 'x');
  content[1] = '\0';
  std::ofstream((dir / "plain.bin").string(), std::ios::binary) << content;
  // A symlink to a regular file counts as regular and reads as its target.
  fs::create_symlink(dir / "plain.bin", dir / "link.bin");
  // ASSERT stops the test here, since the refusals below need the FIFO to exist.
  ASSERT_TRUE(MakeFifo((dir / "fifo").string()));

  EXPECT_TRUE(IsRegularFile((dir / "link.bin").string()));
  // The NUL at index 1 and the 200000-byte length make this comparison fail if the read stops at a
  // NUL or after one chunk.
  EXPECT_EQ(ReadRegularFile((dir / "link.bin").string()), content);
  // Each refused path comes with the text expected after the fixed "Cannot open file" prefix: a
  // FIFO and /dev/null share one reason, while a directory and an absent name get the system's
  // error text.
  const std::pair<std::string, std::string> refused[] = {
      {(dir / "fifo").string(), "Not a regular file"},
      {"/dev/null", "Not a regular file"},
      {dir.string(), "Is a directory"},
      {(dir / "absent").string(), "No such file or directory"},
  };
  const THangGuard guard;
  for (const auto& [path, reason] : refused) {
    EXPECT_FALSE(IsRegularFile(path)) << path;
    try {
      ReadRegularFile(path);
      // ADD_FAILURE rather than FAIL, so one wrongly accepted path still lets the loop check the
      // others.
      ADD_FAILURE() << "read " << path;
    } catch (const EPinloomError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + path + "\". " + reason);
    }
  }
  fs::remove_all(dir);
}

// A leading space is accepted but a trailing one is not, and "$" hex wraps to 32 bits ("$FFFFFFFF"
// gives -1), while decimal 2147483648 is out of range. IntToHex's width is a minimum: a value
// needing nine digits keeps all nine.
TEST(TextUtils, IntegerConversions) {
  EXPECT_EQ(text::ParseInteger(" 12"), 12);
  EXPECT_EQ(text::ParseInteger("-0x10"), -16);
  EXPECT_EQ(text::ParseInteger("$FFFFFFFF"), -1);
  EXPECT_EQ(text::ParseInteger("2147483648"), std::nullopt);
  EXPECT_EQ(text::ParseInteger("1 "), std::nullopt);
  EXPECT_EQ(text::ParseInteger(""), std::nullopt);
  EXPECT_EQ(text::ParseDecimal("-2147483648"), INT32_MIN);
  EXPECT_EQ(text::ParseDecimal("0x1"), std::nullopt);
  try {
    text::StrToInt("1x");
    FAIL() << "no error";
  } catch (const EPinloomError& e) {
    EXPECT_STREQ(e.what(), "'1x' is not a valid integer value");
  }
  EXPECT_EQ(text::IntToHex(0x231, 8), "00000231");
  EXPECT_EQ(text::IntToHex(0xABCDEF012ULL, 8), "ABCDEF012");
}

// Case is ignored, "-" sorts before letters, and a string sorts before any longer one it begins
// ("PA1" before "PA10").
TEST(TextUtils, CaseInsensitiveOrderPutsPunctuationFirst) {
  EXPECT_TRUE(text::LessText("-> NOT CONNECTED", "A0"));
  EXPECT_TRUE(text::LessText("pa0", "PA1"));
  EXPECT_FALSE(text::LessText("PA1", "pa0"));
  EXPECT_TRUE(text::LessText("PA1", "PA10"));
  EXPECT_TRUE(text::SameText("Extest", "EXTEST"));
}

// The test program reads its own version record, and GetAppVersion must agree with the file
// version found there.
TEST(VersionInfo, ReadsTheRecordOfAProgramFile) {
  std::string internalName = "untouched";
  std::string fileVersion = "untouched";
  // ASSERT, because the checks below read the out parameters this call fills.
  ASSERT_TRUE(ReadVersionInfo(ProgramFileName(), internalName, fileVersion));
  EXPECT_EQ(internalName, "pinloom_core_tests");
  EXPECT_EQ(fileVersion, "1.0.0.5");
  EXPECT_EQ(GetAppVersion(), "1.0.0.5");
}

TEST(VersionInfo, AFileWithoutOneLeavesTheOutParametersUntouched) {
  const std::string plain = ::testing::TempDir() + "/no_version.bin";
  std::ofstream(plain) << "no version here";
  // A file with no record, a system binary, and a missing file must all return false without
  // writing either string.
  for (const std::string& file : {plain, std::string("/bin/sh"), std::string("/no/such/file")}) {
    std::string internalName = "a";
    std::string fileVersion = "b";
    EXPECT_FALSE(ReadVersionInfo(file, internalName, fileVersion)) << file;
    EXPECT_EQ(internalName, "a");
    EXPECT_EQ(fileVersion, "b");
  }
}

// An installed program (share/pinloom/ beside its bin directory) takes its data from the
// prefix, never from the build's source tree; a build-tree program takes the source demo/.
TEST(DataDirectories, InstalledProgramUsesThePrefixOnly) {
  const std::filesystem::path root = std::filesystem::path(::testing::TempDir()) / "pl_prefix";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "usr/bin");
  std::filesystem::create_directories(root / "usr/share/pinloom");
  std::filesystem::create_directories(root / "build/src/cli");
  // The prefix and the directories passed end in '/', and so do the expected results.
  const std::string prefix = root.string() + "/usr/";

  EXPECT_EQ(InstalledDataDirectory(prefix + "bin/"), prefix + "share/pinloom/");
  EXPECT_EQ(DemoDirectory(prefix + "bin/", "/src/demo"), prefix + "share/pinloom/demo/");

  const std::string buildTree = root.string() + "/build/src/cli/";
  // The build tree has no share/pinloom beside it, so no installed directory is found and the demo
  // falls back to the source directory given.
  EXPECT_EQ(InstalledDataDirectory(buildTree), "");
  EXPECT_EQ(DemoDirectory(buildTree, "/src/demo"), "/src/demo/");
  // A trailing slash is added only when missing, so both spellings of the source directory give
  // the same result.
  EXPECT_EQ(DemoDirectory(buildTree, "/src/demo/"), "/src/demo/");
  EXPECT_EQ(InstalledDataDirectory(""), "");
}

}  // namespace
