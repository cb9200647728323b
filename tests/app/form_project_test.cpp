// File > open / save > project file on the main window: what a project restores into
// the controls, the file's edge cases, and saves that fail.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include "app/uMain.h"
#include "app/windows.h"
#include "bsdl/uBSDLFileInterpreter.h"
#include "log/uProtocolWindow.h"
#include "platform/paths.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Each TLoadCase check receives the fixture as FormProjectTest& and reads its dir, MessageTexts
// and Logged, so these members must be reachable from outside the class.
class FormProjectTest : public ::testing::Test {
 public:  // for the checks of the table below
  // The scripted host records each message box in Messages and answers file dialogs from
  // FileDialogAnswers in order. A std::nullopt answer stands for a cancelled dialog.
  TScriptedHost host;
  // Members are built in declaration order, so host already exists when the windows are
  // constructed on it.
  std::unique_ptr<TApplicationWindows> windows = std::make_unique<TApplicationWindows>(host);
  TTempDir dir;

  // Reads the global Form1 at each call instead of keeping a reference, so after Restart it
  // reaches whatever window Form1 then points to.
  TForm1& form() { return *Form1; }

  // A newly started program, and no messages shown yet.
  void Restart() {
    // The old windows are destroyed before the new ones are made, so the two never exist at once.
    // Messages is cleared so MessageTexts sees only what the next case shows.
    windows.reset();
    host.Messages.clear();
    windows = std::make_unique<TApplicationWindows>(host);
  }

  // The demo project with its BSDL file, in `subdir` of the test's directory, with
  // each (from, to) replacement applied to the project's text. Returns its path.
  std::string Project(const std::vector<std::pair<std::string, std::string>>& edits = {},
                      const std::string& subdir = "proj") {
    // The demo text is read fresh on every call, so edits never pile up across cases. Only the
    // first occurrence of each `from` is replaced; a `from` that is not found fails the test but
    // the file is still written. For example, {"PAUSE=10\r\n", ""} drops the whole PAUSE line, its
    // line break included.
    std::string text = TTempDir::Read(DemoDirectory() + "demo.bsc_prj");
    for (const auto& [from, to] : edits) {
      const size_t at = text.find(from);
      EXPECT_NE(at, std::string::npos) << from;
      if (at != std::string::npos) text.replace(at, from.size(), to);
    }
    // The BSDL file is copied beside the project so the project's relative BSDL_FILE resolves
    // inside `subdir`. With the default subdir, every case rewrites the same two files.
    dir.Write(subdir + "/pl_mcu100.bsd", TTempDir::Read(DemoDirectory() + "pl_mcu100.bsd"));
    return dir.Write(subdir + "/board.bsc_prj", text);
  }

  // Queues exactly one dialog answer, then clicks the menu item, so the open handler receives
  // `path` from its file dialog.
  void Open(const std::string& path) {
    host.FileDialogAnswers = {path};
    Form1->Menuopenprojectfile.UserClick();
  }

  std::vector<std::string> MessageTexts() const {
    std::vector<std::string> texts;
    for (const auto& m : host.Messages) texts.push_back(m.Text);
    return texts;
  }

  // A log line with this message (behind its time stamp) was written.
  static bool Logged(const std::string& message) {
    const std::vector<TLogLine>& lines = Frm_Protocol->RichEdit1.Lines();
    return std::any_of(lines.begin(), lines.end(), [&](const TLogLine& line) {
      const size_t at = line.Text.find(" - ");
      return at != std::string::npos && line.Text.substr(at + 3) == message;
    });
  }
};

// name goes to SCOPED_TRACE, edits to Project, and check runs after the edited project was opened
// in a restarted program.
struct TLoadCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> edits;
  std::function<void(FormProjectTest&, TForm1&)> check;
};

// A list's default after a BSDL load: the item at the list's own position.
std::string Default(const TComboBox& list, int position) {
  // `position` is used directly as an index into Items, so it must lie inside the list.
  return list.Items()[static_cast<size_t>(position)];
}

// Before each open the pause field is set to "77". A case that still reads "77" afterwards shows
// that the load stopped before PAUSE was restored.
TEST_F(FormProjectTest, EdgeCasesOfLoading) {
  const TLoadCase cases[] = {
      {"every setting of the demo project",
       {},
       [](FormProjectTest& t, TForm1& f) {
         EXPECT_EQ(f.ProjectFileName, t.dir / "proj/board.bsc_prj");
         EXPECT_EQ(Frm_BSDLFile->BSDLFileName, t.dir / "proj/pl_mcu100.bsd");
         EXPECT_EQ(f.combo_bitcounter_bit[5]->Text(), "TOUT5");
         EXPECT_EQ(f.txt_bitocunter_pause.Text(), "10");
         EXPECT_TRUE(f.SPIFlash.Valid);
         EXPECT_EQ(f.combo_spi_flasher_miso.Text(), "SPI_MISO");
         EXPECT_EQ(f.combo_spi_flash_adr.ItemIndex(), 0);
         EXPECT_EQ(f.txt_spi_flasher_bin.Text(), t.dir / "proj/spi_image.bin");
         EXPECT_EQ(f.txt_norflash_binary.Text(), t.dir / "proj/nor_image.bin");
         EXPECT_TRUE(f.NORFlash.Valid);
         EXPECT_EQ(f.combo_nor_flash_mode.Text(), "WORD");
         EXPECT_EQ(f.combo_norflash_address.Text(), "0. 00000000");
         EXPECT_EQ(f.combo_norflash_adr[22]->Text(), "A22");
         // In the demo project the 24th NOR address list has no port mapped.
         EXPECT_EQ(f.combo_norflash_adr[23]->ItemIndex(), -1);
         EXPECT_EQ(f.combo_norflash_data[15]->Text(), "D15");
         EXPECT_EQ(f.combo_norflash_wp_q.Text(), "NWP");
         EXPECT_EQ(f.combo_norflash_byte_q.Text(), "NBYTE");
         EXPECT_EQ(f.MemoInit.Lines().size(), 4u);
         EXPECT_TRUE(t.Logged("Open project file: " + (t.dir / "proj/board.bsc_prj")));
         EXPECT_TRUE(t.Logged("Version: 1.0.0.5"));
         EXPECT_EQ(f.StatusBar1.Panel(2).Text, "Project: board.bsc_prj");
       }},
      {"a port the BSDL file lost: exact-match lists keep their default, NOR lists lose it",
       {{"BIT0=TOUT0", "BIT0=GONE"}, {"SCK=SPI_SCK", "SCK=GONE"}, {"ADR0=A00", "ADR0=GONE"}},
       [](FormProjectTest&, TForm1& f) {
         // BIT0 names a port the BSDL file lacks, so its list falls back to item 0 while BIT1 is
         // still restored. The NOR address list ADR0 is left with no selection at all.
         EXPECT_EQ(f.combo_bitcounter_bit[0]->Text(), Default(*f.combo_bitcounter_bit[0], 0));
         EXPECT_EQ(f.combo_bitcounter_bit[1]->Text(), "TOUT1");
         EXPECT_EQ(f.combo_spi_flasher_sck.Text(), Default(f.combo_spi_flasher_sck, 0));
         EXPECT_EQ(f.combo_norflash_adr[0]->ItemIndex(), -1);
         EXPECT_EQ(f.combo_norflash_adr[1]->Text(), "A01");
       }},
      {"names that differ in case only",
       {{"BIT0=TOUT0", "BIT0=tout0"},
        {"SCK=SPI_SCK", "SCK=spi_sck"},
        {"ADR0=A00", "ADR0=a00"},
        {"CE_Q=FCE", "CE_Q=fce"},
        {"FLASH=S29GL128N", "FLASH=s29gl128n"}},
       [](FormProjectTest&, TForm1& f) {
         // Bit-counter and SPI lists match names with case, so "tout0" and "spi_sck" fall back to
         // item 0. The NOR address, control and flash-type lists match without case and show the
         // BSDL's own spelling.
         EXPECT_EQ(f.combo_bitcounter_bit[0]->Text(), Default(*f.combo_bitcounter_bit[0], 0));
         EXPECT_EQ(f.combo_spi_flasher_sck.Text(), Default(f.combo_spi_flasher_sck, 0));
         EXPECT_EQ(f.combo_norflash_adr[0]->Text(), "A00");
         EXPECT_EQ(f.combo_norflash_ce_q.Text(), "FCE");
         EXPECT_EQ(f.combo_norflash.Text(), "S29GL128N");
       }},
      {"TYPE in lower case is no project file",
       {{"TYPE=BSC_PROJECT", "TYPE=bsc_project"}},
       [](FormProjectTest& t, TForm1& f) {
         // A rejected project shows one message and sets no project name. It loads no BSDL, so the
         // lists stay empty, and it writes nothing to the log.
         EXPECT_EQ(t.MessageTexts(), std::vector<std::string>{"No BSC project file"});
         EXPECT_EQ(f.ProjectFileName, "");
         EXPECT_EQ(f.txt_bitocunter_pause.Text(), "77");
         EXPECT_EQ(f.combo_bitcounter_bit[0]->Count(), 0);
         EXPECT_TRUE(Frm_Protocol->RichEdit1.Lines().empty());
       }},
      {"no VERSION",
       {{"VERSION=1.0.0.5\r\n", ""}},
       [](FormProjectTest& t, TForm1& f) {
         EXPECT_TRUE(t.Logged("Version: unkown"));
         EXPECT_EQ(f.combo_bitcounter_bit[0]->Text(), "TOUT0");
       }},
      {"no PAUSE",
       {{"PAUSE=10\r\n", ""}},
       [](FormProjectTest&, TForm1& f) { EXPECT_EQ(f.txt_bitocunter_pause.Text(), "0"); }},
      {"START_ADDRESS_INDEX in hexadecimal",
       {{"START_ADDRESS_INDEX=0", "START_ADDRESS_INDEX=0x10"}},
       [](FormProjectTest&, TForm1& f) { EXPECT_EQ(f.combo_spi_flash_adr.ItemIndex(), 16); }},
      {"START_ADDRESS_INDEX past the M25PX16's 32 sectors",
       {{"START_ADDRESS_INDEX=0", "START_ADDRESS_INDEX=40"}},
       [](FormProjectTest&, TForm1& f) {
         // Index 40 is past the 32 sectors listed, so no sector is selected rather than the last
         // one.
         EXPECT_EQ(f.combo_spi_flash_adr.Count(), 32);
         EXPECT_EQ(f.combo_spi_flash_adr.ItemIndex(), -1);
       }},
      {"START_ADDRESS_INDEX that is no number",
       {{"START_ADDRESS_INDEX=0", "START_ADDRESS_INDEX=seven"}},
       [](FormProjectTest&, TForm1& f) { EXPECT_EQ(f.combo_spi_flash_adr.ItemIndex(), 0); }},
      {"no NOR FLASH: no type, address lists hidden, no start sector",
       {{"FLASH=S29GL128N\r\n", ""}},
       [](FormProjectTest&, TForm1& f) {
         // Without a FLASH key nothing NOR-specific is set up: no type, hidden address lists and
         // an empty start-sector list.
         EXPECT_EQ(f.combo_norflash.ItemIndex(), -1);
         EXPECT_FALSE(f.NORFlash.Valid);
         for (const TComboBox* list : f.combo_norflash_adr) EXPECT_FALSE(list->Visible());
         EXPECT_EQ(f.combo_norflash_address.Count(), 0);
         EXPECT_EQ(f.combo_norflash_address.ItemIndex(), -1);
       }},
      {"script lines: an empty one, blank-padded and quoted ones",
       {{"LINECOUNT=4", "LINECOUNT=5"},
        {"LINE1=// UART_TX stays released, the write protect line is driven",
         "LINE1=\r\nLINE4='  // quoted  '"},
        {"LINE2=IN,UART_TX", "LINE2=   IN,UART_TX   "}},
       [](FormProjectTest&, TForm1& f) {
         EXPECT_EQ(f.MemoInit.Lines(),
                   (std::vector<std::string>{"// Pinloom demo board", "", "IN,UART_TX", "OUT,NWP",
                                             "  // quoted  "}));
       }},
      {"names the system took for absolute are the project's own",
       {{"FILENAME=spi_image.bin", "FILENAME=a"}, {"FILENAME=nor_image.bin", "FILENAME=~fw.bin"}},
       [](FormProjectTest& t, TForm1& f) {
         // Both "a" and "~fw.bin" are joined to the project's directory rather than taken as they
         // stand.
         EXPECT_EQ(f.txt_spi_flasher_bin.Text(), t.dir / "proj/a");
         EXPECT_EQ(f.txt_norflash_binary.Text(), t.dir / "proj/~fw.bin");
       }},
      {"a file from before the top NOR address line: the line is left unmapped",
       {{"NOR_TOP_ADDRESS_LINE=1\r\n", ""}},
       [](FormProjectTest&, TForm1& f) {
         // Dropping NOR_TOP_ADDRESS_LINE leaves only the top line (index 22) unmapped; A21 below
         // it is still restored.
         EXPECT_EQ(f.combo_norflash_adr[22]->ItemIndex(), -1);
         EXPECT_EQ(f.combo_norflash_adr[21]->Text(), "A21");
       }},
      {"relative names written on Windows",
       {{"BSDL_FILE=pl_mcu100.bsd", "BSDL_FILE=.\\pl_mcu100.bsd"},
        {"FILENAME=spi_image.bin", "FILENAME=img\\spi.bin"},
        {"FILENAME=nor_image.bin", "FILENAME=..\\nor.bin"}},
       [](FormProjectTest& t, TForm1& f) {
         // Backslashes are read as separators, and paths resolve against the project directory. So
         // "..\\nor.bin" lands one level above proj, in dir itself.
         EXPECT_EQ(Frm_BSDLFile->BSDLFileName, t.dir / "proj/pl_mcu100.bsd");
         EXPECT_EQ(f.txt_spi_flasher_bin.Text(), t.dir / "proj/img/spi.bin");
         EXPECT_EQ(f.txt_norflash_binary.Text(), t.dir / "nor.bin");
       }},
      {"a damaged line count stops the load before anything is restored",
       {{"LINECOUNT=4", "LINECOUNT=2000000000"}},
       [](FormProjectTest& t, TForm1& f) {
         // The huge count throws before anything is restored. The pause keeps "77" and the script
         // memo keeps the six lines it held before the open.
         EXPECT_EQ(t.MessageTexts(), std::vector<std::string>{"Exception on loading project file"});
         EXPECT_EQ(f.txt_bitocunter_pause.Text(), "77");
         EXPECT_EQ(f.MemoInit.Lines().size(), 6u);
       }},
  };
  // Each case starts from a restarted program, so no setting, message or log line carries over
  // from the case before.
  for (const TLoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    Form1->txt_bitocunter_pause.SetText("77");
    Open(Project(c.edits));
    c.check(*this, *Form1);
  }
}

// Settings are changed through the controls, saved, then compared after reopening. A second save
// of the same settings must give identical bytes.
TEST_F(FormProjectTest, SavedSettingsComeBackAndASecondSaveWritesTheSameBytes) {
  Open(Project());
  form().combo_bitcounter_bit[0]->SetItemIndex(form().combo_bitcounter_bit[0]->IndexOf("TIN3"));
  form().combo_spi_flash.UserSelect(2);  // M25PX64
  // Index 100 is only reachable because the M25PX64 was chosen just before, which gives the sector
  // list its entries.
  form().combo_spi_flash_adr.SetItemIndex(100);
  form().combo_nor_flash_mode.UserSelect(0);  // BYTE
  form().combo_norflash_adr[22]->SetItemIndex(form().combo_norflash_adr[22]->IndexOf("A24"));
  form().MemoInit.UserSetText("OUT,NWP\r\n\r\n1,NWP\r\n");
  // The snapshot is taken before saving, so the comparison after reopening checks the whole round
  // trip.
  const TProjectSettings saved = form().ProjectSettings();
  const std::string file = dir / "saved.bsc_prj";
  ASSERT_TRUE(form().SaveProjectFile(file));
  EXPECT_EQ(form().ProjectFileName, file);
  const std::string bytes = TTempDir::Read(file);
  // The memo text ends with a line break, which adds no fourth line: three lines are written, and
  // the blank middle one is kept as an empty LINE1.
  EXPECT_NE(bytes.find("\r\nLINECOUNT=3\r\nLINE0=OUT,NWP\r\nLINE1=\r\nLINE2=1,NWP\r\n"),
            std::string::npos);

  // Reopening the demo first makes the settings differ, so the next open must really restore the
  // saved file.
  Open(Project());  // back to the demo settings
  ASSERT_NE(form().ProjectSettings(), saved);
  Open(file);
  EXPECT_EQ(form().ProjectSettings(), saved);
  // Saving to the current project again must reproduce the earlier bytes exactly.
  form().currentprojectfile1.UserClick();
  EXPECT_EQ(TTempDir::Read(file), bytes);
  EXPECT_TRUE(host.Messages.empty());
}

TEST_F(FormProjectTest, AProjectBesideItsFilesStillLoadsAfterTheDirectoryMoved) {
  Open(Project());
  ASSERT_TRUE(form().SaveProjectFile(form().ProjectFileName));
  const std::string text = TTempDir::Read(dir / "proj/board.bsc_prj");
  // The BSDL file sits beside the project and is written by bare name. That is what lets the load
  // below find it after the directory is renamed.
  EXPECT_NE(text.find("\r\nBSDL_FILE=pl_mcu100.bsd\r\n"), std::string::npos);
  fs::rename(dir / "proj", dir / "moved");

  Restart();
  // The restarted program holds nothing from the old path; both the BSDL file and the image
  // resolve against the new directory.
  Open(dir / "moved/board.bsc_prj");
  EXPECT_EQ(Frm_BSDLFile->BSDLFileName, dir / "moved/pl_mcu100.bsd");
  EXPECT_EQ(Frm_BSDLFile->ListBoundaryScanCells.Count(), 122);
  EXPECT_EQ(Form1->txt_spi_flasher_bin.Text(), dir / "moved/spi_image.bin");
  EXPECT_EQ(Form1->combo_norflash_adr[0]->Text(), "A00");
}

TEST_F(FormProjectTest, ACancelledOpenForgetsTheProjectAndNothingIsSavedWithoutOne) {
  Open(Project());
  ASSERT_FALSE(form().ProjectFileName.empty());
  const std::string before = TTempDir::Read(form().ProjectFileName);
  // A cancelled open clears the project name and restores the status-bar credit, but keeps the
  // controls' settings.
  host.FileDialogAnswers = {std::nullopt};
  form().Menuopenprojectfile.UserClick();
  EXPECT_EQ(form().ProjectFileName, "");
  EXPECT_EQ(form().StatusBar1.Panel(2).Text, TForm1::kStatusCredit);
  EXPECT_EQ(form().combo_bitcounter_bit[0]->Text(), "TOUT0");  // settings stay

  // With no project, "current project" shows the creating error and writes nothing. The old file
  // is unchanged and dir still holds only proj.
  form().currentprojectfile1.UserClick();
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Exception on creating project file"});
  EXPECT_EQ(TTempDir::Read(dir / "proj/board.bsc_prj"), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

TEST_F(FormProjectTest, SaveAsAppendsTheExtensionToANameWithoutOne) {
  // All three project items are enabled even before any project is open.
  for (const TMenuItem* item :
       {&form().Menuopenprojectfile, &form().saveprojectfile, &form().currentprojectfile1}) {
    EXPECT_TRUE(item->Enabled()) << item->Name();
  }
  // Each click consumes one answer in order. "plain" has no extension and gets ".bsc_prj";
  // "named.prj" has one and is kept as given.
  host.FileDialogAnswers = {dir / "plain", dir / "named.prj"};
  form().saveprojectfile.UserClick();
  form().saveprojectfile.UserClick();
  EXPECT_TRUE(fs::exists(dir / "plain.bsc_prj"));
  EXPECT_TRUE(fs::exists(dir / "named.prj"));
  EXPECT_EQ(form().ProjectFileName, dir / "named.prj");
  EXPECT_EQ(form().StatusBar1.Panel(2).Text, "Project: named.prj");
  // A cancelled Save As keeps the previous project name.
  host.FileDialogAnswers = {std::nullopt};
  form().saveprojectfile.UserClick();
  EXPECT_EQ(form().ProjectFileName, dir / "named.prj");
}

// The save runs in a child process whose file size limit is below the project's size, as
// on a full disk; the child exits 0 when the save reported its failure and left
// ProjectFileName as it was.
TEST_F(FormProjectTest, AFailedSaveLeavesTheOldFileByteIdentical) {
  Open(Project());
  const std::string file = form().ProjectFileName;
  const std::string old = TTempDir::Read(file);
  // Fifty script lines make the project larger than the 512-byte limit set in the child.
  form().MemoInit.SetLines(std::vector<std::string>(50, "OUT,NWP"));  // a larger file
  // The limit and the changed ProjectFileName live only in the child, so the parent's form and
  // file stay as they were for the checks after waitpid.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // With SIGXFSZ ignored, going past the size limit makes the write fail with an error instead
    // of killing the child.
    std::signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limits are both 512 bytes, so the child cannot raise its limit back.
    const rlimit limit{512, 512};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // "kept" is a marker: a failed save must leave it untouched.
    form().ProjectFileName = "kept";
    const bool saved = form().SaveProjectFile(file);
    const bool reported =
        host.Messages.size() == 1 && host.Messages[0].Text == "Exception on creating project file";
    ::_exit(!saved && reported && form().ProjectFileName == "kept" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Despite the failed write, the old project is still byte for byte what it was.
  EXPECT_EQ(TTempDir::Read(file), old);
  for (const auto& entry : fs::directory_iterator(dir / "proj")) {
    // rfind with position 0 only matches ".pinloom-" at the start of a name, so this flags any
    // leftover temporary file.
    EXPECT_EQ(entry.path().filename().string().rfind(".pinloom-", 0), std::string::npos)
        << "temporary file left behind: " << entry.path();
  }

  // A directory that is a file: nothing can be created there.
  const std::string blocked = dir.Write("file", "x") + "/board.bsc_prj";
  // The parent's ProjectFileName is still `file`, since the child's "kept" never reached it; the
  // blocked save must not replace it.
  EXPECT_FALSE(form().SaveProjectFile(blocked));
  EXPECT_EQ(form().ProjectFileName, file);
}

// A project whose BSDL file cannot be loaded restores no pin; the loader says why, and
// a save writes the project's own pin names and BSDL file back, not the empty lists.
TEST_F(FormProjectTest, APinMappingSurvivesASaveWhileItsBSDLFileIsMissing) {
  // With the leading slash and ".bsd", the name is far past 2047 characters. The log quotes only
  // its first 2047.
  const std::string longName = "/" + std::string(3000, 'n') + ".bsd";
  const struct {
    const char* Name;
    std::string BSDLFile;  // as stored
    std::string Line;      // the red line
  } cases[] = {
      {"missing", "gone.bsd", "BSDL file not found: " + (dir / "proj/gone.bsd")},
      {"longer than a value may be", longName,
       "BSDL file name longer than 2047 characters, cut: " + longName.substr(0, 2047)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Restart();
    const std::string file = Project({{"BSDL_FILE=pl_mcu100.bsd", "BSDL_FILE=" + c.BSDLFile}});
    const std::string before = TTempDir::Read(file);
    Open(file);
    // A BSDL file that cannot be loaded shows no message box, only a log line, and the rest of the
    // project is still restored.
    EXPECT_TRUE(host.Messages.empty());
    EXPECT_TRUE(Logged(c.Line)) << c.Line;
    // No BSDL file means the pin lists stay empty.
    EXPECT_EQ(form().combo_spi_flasher_sck.Count(), 0);
    EXPECT_EQ(form().txt_bitocunter_pause.Text(), "10");  // the rest is restored

    form().currentprojectfile1.UserClick();
    const std::string after = TTempDir::Read(file);
    // These pin names come from the project as read, not from the empty lists.
    for (const char* line : {"\r\nSCK=SPI_SCK\r\n", "\r\nBIT5=TOUT5\r\n", "\r\nADR22=A22\r\n",
                             "\r\nDATA15=D15\r\n", "\r\nBYTE=NBYTE\r\n"}) {
      EXPECT_NE(after.find(line), std::string::npos) << line;
    }
    // Only a name that fits is saved back. The long one makes the save refuse, and the file keeps
    // its earlier bytes.
    if (c.BSDLFile.size() <= 2047) {
      EXPECT_TRUE(host.Messages.empty());
      EXPECT_NE(after.find("\r\nBSDL_FILE=" + c.BSDLFile + "\r\n"), std::string::npos);
    } else {
      // The name cannot be kept whole: the save refuses and the file stays as it was.
      EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Exception on creating project file"});
      EXPECT_EQ(after, before);
    }
  }
  // A BSDL file loaded since gives the lists, and with them the pins, back to the user.
  Form1->LoadBSDLFile(dir / "proj/pl_mcu100.bsd");
  form().combo_spi_flasher_sck.SetItemIndex(form().combo_spi_flasher_sck.IndexOf("TIN3"));
  ASSERT_TRUE(form().SaveProjectFile(dir / "proj/board.bsc_prj"));
  EXPECT_NE(TTempDir::Read(dir / "proj/board.bsc_prj").find("\r\nSCK=TIN3\r\n"), std::string::npos);
}

// Saving through a symbolic link writes the file it points to, whole and at once, and
// keeps the link; the project is the chosen path.
TEST_F(FormProjectTest, SavingThroughASymbolicLinkWritesItsTarget) {
  const std::string target = Project();
  const fs::path link = dir / "proj/current.bsc_prj";
  // The link target is relative, so it resolves to board.bsc_prj in the link's own directory.
  fs::create_symlink("board.bsc_prj", link);
  Open(link.string());
  form().txt_bitocunter_pause.SetText("42");
  form().currentprojectfile1.UserClick();
  EXPECT_TRUE(host.Messages.empty());
  // The save goes through to the target: the link stays a link with the same target, and the
  // target gets the new PAUSE.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
  EXPECT_EQ(fs::read_symlink(link), "board.bsc_prj");
  EXPECT_NE(TTempDir::Read(target).find("\r\nPAUSE=42\r\n"), std::string::npos);
  EXPECT_NE(TTempDir::Read(target).find("\r\nBSDL_FILE=pl_mcu100.bsd\r\n"), std::string::npos);
  // The project name stays the link's path, not the resolved target.
  EXPECT_EQ(form().ProjectFileName, link.string());
  for (const auto& entry : fs::directory_iterator(dir / "proj")) {
    EXPECT_EQ(entry.path().filename().string().rfind(".pinloom-", 0), std::string::npos)
        << "left behind: " << entry.path();
  }
}

TEST_F(FormProjectTest, AFailureInsideTheLoadKeepsWhatWasRestoredBefore) {
  const std::string file = Project({{"BSDL_FILE=pl_mcu100.bsd", "BSDL_FILE=broken.bsd"}});
  // The second cell lacks the blank between number and parenthesis, so "0(BC_1" fails as an
  // integer and the load throws.
  dir.Write("proj/broken.bsd",
            "attribute INSTRUCTION_LENGTH of X : entity is 5;\n"
            "attribute BOUNDARY_LENGTH of X : entity is 2;\n"
            "attribute BOUNDARY_REGISTER of X : entity is\n"
            "  \"1 (BC_1, B, INPUT, X),\" &\n"
            "  \"0(BC_1, A, INPUT, X)\";\n");
  form().txt_bitocunter_pause.SetText("77");
  Open(file);
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Exception on loading project file"});
  EXPECT_TRUE(Logged("'0(BC_1' is not a valid integer value"));
  // The project name was set before the BSDL load and stays after it fails. PAUSE is never
  // reached, so it keeps "77".
  EXPECT_EQ(form().ProjectFileName, file);  // set before the BSDL file was loaded
  EXPECT_EQ(form().txt_bitocunter_pause.Text(), "77");
}

}  // namespace
