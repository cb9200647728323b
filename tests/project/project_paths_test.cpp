// The stored (relative) and resolved forms of paths in project files, in Linux spelling
// and in the Windows spelling of files written there.

#include <gtest/gtest.h>

#include "project/project_paths.h"

namespace {

struct TRelativeCase {
  const char* project;
  const char* path;
  const char* stored;
};

TEST(ProjectPathsTest, RelativeFormInBothSpellings) {
  const TRelativeCase cases[] = {
      // Linux spelling.
      {"/work/proj/board.bsc_prj", "/work/proj/cpu.bsd", "cpu.bsd"},
      {"/work/proj/board.bsc_prj", "/work/proj/img/fw.bin", "img/fw.bin"},
      {"/work/proj/board.bsc_prj", "/work/bsdl/cpu.bsd", "../bsdl/cpu.bsd"},
      {"/work/proj/board.bsc_prj", "/lib/cpu.bsd", "../../lib/cpu.bsd"},
      {"/work/proj/board.bsc_prj", "/work/Proj/cpu.bsd", "../Proj/cpu.bsd"},  // case counts
      {"/work/proj/board.bsc_prj", "", ""},
      {"/work/proj/board.bsc_prj", "typed/fw.bin", "typed/fw.bin"},  // as the user typed it
      {"/work/proj/board.bsc_prj", "D:\\lib\\cpu.bsd", "D:\\lib\\cpu.bsd"},
      // Windows spelling.
      {"C:\\work\\proj\\board.bsc_prj", "C:\\work\\proj\\cpu.bsd", "cpu.bsd"},
      {"C:\\work\\proj\\board.bsc_prj", "C:\\work\\proj\\img\\fw.bin", "img\\fw.bin"},
      {"C:\\work\\proj\\board.bsc_prj", "C:\\work\\bsdl\\cpu.bsd", "..\\bsdl\\cpu.bsd"},
      {"C:\\work\\proj\\board.bsc_prj", "D:\\lib\\cpu.bsd", "D:\\lib\\cpu.bsd"},
      {"C:\\work\\proj\\board.bsc_prj", "c:\\WORK\\Proj\\cpu.bsd", "cpu.bsd"},  // case does not
      {"\\\\srv\\share\\proj\\b.bsc_prj", "\\\\srv\\share\\img\\fw.bin", "..\\img\\fw.bin"},
      {"\\\\srv\\share\\proj\\b.bsc_prj", "\\\\srv\\other\\proj\\fw.bin",
       "\\\\srv\\other\\proj\\fw.bin"},
  };
  for (const TRelativeCase& c : cases) {
    EXPECT_EQ(RelativeProjectPath(c.project, c.path), c.stored) << c.project << " " << c.path;
  }
}

TEST(ProjectPathsTest, ResolvedFormTakesRelativeNamesInTheProjectsDirectory) {
  const std::string project = "/work/proj/board.bsc_prj";
  const std::string longName(300, 'n');
  const std::pair<std::string, std::string> cases[] = {
      {"cpu.bsd", "/work/proj/cpu.bsd"},
      {"img/fw.bin", "/work/proj/img/fw.bin"},
      {"img\\fw.bin", "/work/proj/img/fw.bin"},  // written on Windows
      {"../bsdl/cpu.bsd", "/work/bsdl/cpu.bsd"},
      {"..\\bsdl\\cpu.bsd", "/work/bsdl/cpu.bsd"},
      {"./a/../b.bin", "/work/proj/b.bin"},
      {"/abs/cpu.bsd", "/abs/cpu.bsd"},
      {"C:\\work\\cpu.bsd", "C:\\work\\cpu.bsd"},
      {"a", "/work/proj/a"},  // relative as on Linux, also a single character
      {"~fw.bin", "/work/proj/~fw.bin"},
      {"", ""},
      {longName + "/" + longName, "/work/proj/" + longName + "/" + longName},  // not cut
  };
  for (const auto& [stored, resolved] : cases) {
    EXPECT_EQ(ResolvedProjectPath(project, stored), resolved) << stored;
  }
}

}  // namespace
