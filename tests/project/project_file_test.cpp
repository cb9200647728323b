// Reading and writing project files: every key, the file's layout, and the bounds a
// damaged file meets.

#include "project/project_file.h"

#include <gtest/gtest.h>

#include "platform/pinloom_error.h"
#include "support/temp_dir.h"

namespace {

// Settings with every value set and different from its neighbours, paths beside the
// project, below it and elsewhere.
TProjectSettings FullSettings(const TTempDir& dir) {
  TProjectSettings s;
  s.Version = "1.0.0.5";
  s.BSDLFile = dir / "cpu.bsd";
  for (size_t k = 0; k < s.CounterBits.size(); ++k) s.CounterBits[k] = "OUT" + std::to_string(k);
  s.CounterPause = "25";
  s.SPIFlash = "M25PX32";
  s.SPIPins = {"SCK", "MOSI", "MISO", "CS"};
  s.SPIStartAddressIndex = -1;
  s.FastSpi = true;
  s.SPIFileName = dir / "img/spi.bin";
  s.NORFlash = "S29GL256N";
  s.NORFlashMode = "BYTE";
  s.NORFileName = "/elsewhere/nor.bin";
  s.NORAddress = "3. 00060000";
  for (size_t k = 0; k < s.NORAddressPins.size(); ++k)
    s.NORAddressPins[k] = "A" + std::to_string(k);
  for (size_t k = 0; k < s.NORDataPins.size(); ++k) s.NORDataPins[k] = "D" + std::to_string(k);
  s.NORControlPins = {"CE", "OE", "WE", "WP", "RST", ""};
  s.InitLines = {"OUT,X", "", "1,X"};
  return s;
}

TEST(ProjectFileTest, WhatIsWrittenIsReadBack) {
  const TTempDir dir;
  const std::string file = dir / "board.bsc_prj";
  const TProjectSettings settings = FullSettings(dir);
  WriteProjectFile(file, settings);
  const TProjectRead read = ReadProjectFile(file);
  ASSERT_TRUE(read.IsProject);
  EXPECT_EQ(read.Settings, settings);

  const std::string content = TTempDir::Read(file);
  // Paths beside the project are stored relative to it; every key is written, also
  // empty ones; the script's lines are counted without a final empty line.
  for (const char* line :
       {"\r\nBSDL_FILE=cpu.bsd\r\n", "\r\nFILENAME=img/spi.bin\r\n",
        "\r\nSTART_ADDRESS_INDEX=-1\r\n", "\r\nADR31=A31\r\nDATA0=D0\r\n",
        "\r\nBYTE=\r\n[INIT]\r\n", "\r\nLINECOUNT=3\r\nLINE0=OUT,X\r\nLINE1=\r\nLINE2=1,X\r\n",
        // Pinloom's own section, before the five.
        "[PINLOOM]\r\nNOR_TOP_ADDRESS_LINE=1\r\nFAST_SPI=1\r\n[MAIN]\r\n"}) {
    EXPECT_NE(content.find(line), std::string::npos) << line;
  }
  size_t keys = 0;
  for (size_t at = content.find('='); at != std::string::npos; at = content.find('=', at + 1)) {
    ++keys;
  }
  EXPECT_EQ(keys, 2u + 3u + 7u + 7u + 58u + 1u + 3u);

  // A file without Pinloom's marker comes from before the top NOR address line.
  std::string system = content;
  system.erase(system.find("[PINLOOM]"), system.find("[MAIN]") - system.find("[PINLOOM]"));
  const TProjectSettings old = ReadProjectFile(dir.Write("system.bsc_prj", system)).Settings;
  EXPECT_FALSE(old.NORTopAddressLine);
  // Its key for that line (ADR24 of an S29GL256N in BYTE mode) names a port nobody chose.
  EXPECT_EQ(old.NORAddressPins[24], "");
  EXPECT_EQ(old.NORAddressPins[23], "A23");
  EXPECT_EQ(old.NORAddressPins[25], "A25");
  EXPECT_FALSE(old.FastSpi);
}

TEST(ProjectFileTest, SavingKeepsOtherSectionsAndPutsTheFiveAtTheEnd) {
  const TTempDir dir;
  const std::string file = dir.Write("board.bsc_prj",
                                     "[MAIN]\r\nTYPE=old\r\nEXTRA=gone\r\n"
                                     "[NOTES]\r\nTEXT=kept\r\n"
                                     "[INIT]\r\nLINECOUNT=9\r\n"
                                     "[TOOLS]\r\nEDITOR=vi\r\n");
  TProjectSettings settings;
  settings.InitLines = {"IN,X"};
  WriteProjectFile(file, settings);
  const std::string first = TTempDir::Read(file);
  EXPECT_EQ(first.rfind("[NOTES]\r\nTEXT=kept\r\n[TOOLS]\r\nEDITOR=vi\r\n"
                        "[PINLOOM]\r\nNOR_TOP_ADDRESS_LINE=1\r\nFAST_SPI=0\r\n[MAIN]\r\n"
                        "TYPE=BSC_PROJECT\r\n",
                        0),
            0u)
      << first;
  size_t at = 0;
  for (const char* section : kProjectSections) {
    at = first.find("[" + std::string(section) + "]", at);
    EXPECT_NE(at, std::string::npos) << section;
  }
  EXPECT_EQ(first.find("EXTRA"), std::string::npos);
  EXPECT_EQ(first.find("LINECOUNT=9"), std::string::npos);

  WriteProjectFile(file, settings);
  EXPECT_EQ(TTempDir::Read(file), first);

  // Pinloom's section stays where it is, its keys updated in place.
  settings.FastSpi = true;
  WriteProjectFile(file, settings);
  const std::string on = TTempDir::Read(file);
  EXPECT_NE(on.find("[TOOLS]\r\nEDITOR=vi\r\n[PINLOOM]\r\nNOR_TOP_ADDRESS_LINE=1\r\n"
                    "FAST_SPI=1\r\n[MAIN]\r\n"),
            std::string::npos)
      << on;
  EXPECT_TRUE(ReadProjectFile(file).Settings.FastSpi);
}

// The BSDL files and reference designators chosen per chain position live in
// [PINLOOM]: paths relative to the project, positions without a choice empty, the
// choice of no file marked, and choices that are gone stay gone.
TEST(ProjectFileTest, ChainChoicesAreKeptInPinloomsSection) {
  const TTempDir dir;
  const std::string file = dir / "board.bsc_prj";
  TProjectSettings settings;
  settings.ChainBsdlFiles = {{0, dir / "lib/cpld.bsd"}, {2, dir / "iox.bsd"}, {3, ""}};
  settings.ChainRefs = {{2, "U3"}};
  WriteProjectFile(file, settings);
  const std::string content = TTempDir::Read(file);
  EXPECT_NE(content.find("[PINLOOM]\r\nNOR_TOP_ADDRESS_LINE=1\r\nFAST_SPI=0\r\nCHAIN_DEVICES=4\r\n"
                         "CHAIN_BSDL_FILE0=lib/cpld.bsd\r\nCHAIN_REF0=\r\nCHAIN_BSDL_FILE1=\r\n"
                         "CHAIN_REF1=\r\nCHAIN_BSDL_FILE2=iox.bsd\r\nCHAIN_REF2=U3\r\n"
                         "CHAIN_BSDL_FILE3=\r\nCHAIN_NO_BSDL_FILE3=1\r\nCHAIN_REF3=\r\n[MAIN]"),
            std::string::npos)
      << content;
  EXPECT_EQ(ReadProjectFile(file).Settings, settings);

  settings.ChainBsdlFiles.clear();
  settings.ChainRefs.clear();
  WriteProjectFile(file, settings);
  EXPECT_EQ(ReadProjectFile(file).Settings, settings);
}

TEST(ProjectFileTest, TheInitLineCountIsBoundedBeforeLinesAreRead) {
  const TTempDir dir;
  struct TCase {
    const char* lineCount;
    size_t lines;  // read; npos: the file is refused
  };
  const TCase cases[] = {
      {"3", 3},
      {"0x3", 3},
      {"-5", 0},
      {"x", 0},
      {"65536", 65536},
      {"65537", std::string::npos},
      {"2147483647", std::string::npos},
  };
  for (const TCase& c : cases) {
    const std::string file =
        dir.Write("p.bsc_prj", "[MAIN]\r\nTYPE=BSC_PROJECT\r\n[INIT]\r\nLINECOUNT=" +
                                   std::string(c.lineCount) + "\r\nLINE0=first\r\nLINE2=third\r\n");
    if (c.lines == std::string::npos) {
      EXPECT_THROW(ReadProjectFile(file), EPinloomError) << c.lineCount;
      continue;
    }
    const std::vector<std::string> lines = ReadProjectFile(file).Settings.InitLines;
    ASSERT_EQ(lines.size(), c.lines) << c.lineCount;
    if (c.lines >= 3) {
      EXPECT_EQ(lines[0], "first");
      EXPECT_EQ(lines[1], "");  // a missing key reads as an empty line
      EXPECT_EQ(lines[2], "third");
    }
  }
}

}  // namespace

namespace {

TEST(ProjectFileTest, TheConnectionTestKeepsASectionOfItsOwnInFrontOfTheFive) {
  const TTempDir dir;
  const std::string file = dir.Write("board.bsc_prj", "[NOTES]\r\nTEXT=kept\r\n");
  TProjectSettings settings;
  settings.ConnNetlist = dir / "board.net";
  settings.ConnConstraintsFile = dir / "rules/hold.txt";
  settings.ConnConstraints = {"/RESET=hold1", "/TCK=ignore"};
  WriteProjectFile(file, settings);
  EXPECT_EQ(ReadProjectFile(file).Settings, settings);
  const std::string first = TTempDir::Read(file);
  EXPECT_NE(
      first.find("[NOTES]\r\nTEXT=kept\r\n[PINLOOM]\r\nNOR_TOP_ADDRESS_LINE=1\r\nFAST_SPI=0\r\n"
                 "[CONNECTION_TEST]\r\nNETLIST=board.net\r\n"
                 "CONSTRAINTS_FILE=rules/hold.txt\r\nCONSTRAINT_COUNT=2\r\n"
                 "CONSTRAINT0=/RESET=hold1\r\nCONSTRAINT1=/TCK=ignore\r\n"
                 "[MAIN]\r\n"),
      std::string::npos)
      << first;
  WriteProjectFile(file, settings);
  EXPECT_EQ(TTempDir::Read(file), first);

  // Fewer constraints leave none of the old keys behind; no settings, no section.
  settings.ConnConstraints = {"/RESET=hold0"};
  WriteProjectFile(file, settings);
  EXPECT_EQ(TTempDir::Read(file).find("CONSTRAINT1"), std::string::npos);
  EXPECT_EQ(ReadProjectFile(file).Settings, settings);
  WriteProjectFile(file, TProjectSettings{});
  EXPECT_EQ(TTempDir::Read(file).find("CONNECTION_TEST"), std::string::npos);
}

TEST(ProjectFileTest, OldConnectionTestReferencesBecomeTheChainsReferences) {
  const TTempDir dir;
  // A file from before the chain kept references: the connection test's own keys, and
  // a chain reference that wins over them.
  const std::string file =
      dir.Write("old.bsc_prj",
                "[PINLOOM]\r\nCHAIN_DEVICES=3\r\nCHAIN_REF2=U7\r\n"
                "[CONNECTION_TEST]\r\nNETLIST=board.net\r\nREFERENCE_COUNT=3\r\nREFERENCE0=U1\r\n"
                "REFERENCE1=\r\nREFERENCE2=U3\r\n[MAIN]\r\nTYPE=BSC_PROJECT\r\n");
  const TProjectSettings read = ReadProjectFile(file).Settings;
  EXPECT_EQ(read.ChainRefs, (std::map<int32_t, std::string>{{0, "U1"}, {2, "U7"}}));
  WriteProjectFile(file, read);
  const std::string saved = TTempDir::Read(file);
  EXPECT_EQ(saved.find("REFERENCE"), std::string::npos) << saved;
  EXPECT_NE(saved.find("CHAIN_REF0=U1\r\nCHAIN_BSDL_FILE1=\r\nCHAIN_REF1=\r\n"), std::string::npos)
      << saved;
  EXPECT_NE(saved.find("[CONNECTION_TEST]\r\nNETLIST=board.net\r\n"), std::string::npos);
  EXPECT_EQ(ReadProjectFile(file).Settings, read);
}

}  // namespace
