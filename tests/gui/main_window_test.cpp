// The main window and the two secondary windows bound to the core's windows.

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include "gui/bindings.h"
#include "gui/bsdl_window.h"
#include "gui/main_window.h"
#include "gui/protocol_window.h"
#include "platform/paths.h"
#include "support/app_fixture.h"

namespace {

// Each test gets a main window and the two secondary windows, each bound to its core form: the
// BSDL and protocol windows only hide when closed, while closing the main window ends the program.
class MainWindow : public AppFixture {
 protected:
  // The three windows are members, so they are all built before this body runs and binds them; the
  // menu's Loaded() is called only after all three bindings exist.
  MainWindow() {
    Bind(*Frm_BSDLFile, &bsdl, TCloseBehaviour::HideOnly);
    Bind(*Frm_Protocol, &protocol, TCloseBehaviour::HideOnly);
    Bind(form, &window, TCloseBehaviour::EndsProgram);
    form.MainMenu1.Loaded();
  }
  // Searches the main window's whole child tree by object name and returns null when no child of
  // type T has that name, so callers assert on it before use.
  template <typename T>
  T* Find(const char* name) {
    return window.findChild<T*>(QString::fromLatin1(name));
  }

  TMainWindow window{form};
  TBSDLWindow bsdl{*Frm_BSDLFile};
  TProtocolWindow protocol{*Frm_Protocol};
};

TEST_F(MainWindow, OpensAsDesignedOnTheNORFlashPage) {
  EXPECT_EQ(window.windowTitle().toStdString(), form.Caption());
  EXPECT_EQ(window.size(), QSize(536, 353));
  auto* pages = Find<QTabWidget>("PageControl1");
  ASSERT_NE(pages, nullptr);
  ASSERT_EQ(pages->count(), 5);
  EXPECT_EQ(pages->tabText(0), "Binary Counter");
  EXPECT_EQ(pages->tabText(1), "SPI Flasher");
  EXPECT_EQ(pages->tabText(2), "NOR Flash");
  EXPECT_EQ(pages->tabText(3), "Init");
  EXPECT_EQ(pages->tabText(4), "Connection test");
  // Index 2 is the "NOR Flash" tab listed above, the page the window opens on.
  EXPECT_EQ(pages->currentIndex(), 2);
  // These two scan buttons stay hidden until Expert is toggled, as the view-items test checks.
  EXPECT_TRUE(Find<QPushButton>("BT_Sample")->isHidden());
  EXPECT_TRUE(Find<QPushButton>("bt_Extest")->isHidden());
  EXPECT_FALSE(Find<QPushButton>("Bt_Connect")->isEnabled());
  EXPECT_TRUE(Find<QPushButton>("bt_cancel")->isEnabled());
  EXPECT_EQ(Find<QAction>("ItemJTAGCLK")->text(), "JTAG CLK: 0");
  EXPECT_EQ(Find<QProgressBar>("ProgressGauge")->value(), 100);
  EXPECT_FALSE(bsdl.isVisible());
  EXPECT_FALSE(protocol.isVisible());
  // Every one of the 64 pin lists has its widget.
  for (TComboBox* list : form.PinLists()) {
    EXPECT_NE(window.findChild<QComboBox*>(QString::fromStdString(list->Name())), nullptr)
        << list->Name();
  }
}

// The table mirrors form.lv_conntest: column 0 holds a row's net and columns 1 to 3 its three
// sub-items, so "/IO05 stuck at 0" lands in column 3; Clear() leaves no rows.
TEST_F(MainWindow, TheConnectionTestTableFollowsItsList) {
  auto* table = Find<QTableWidget>("lv_conntest");
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->columnCount(), 4);
  EXPECT_EQ(table->horizontalHeaderItem(0)->text(), "net");
  EXPECT_EQ(table->horizontalHeaderItem(3)->text(), "diagnosis");
  form.lv_conntest.SetRows({{"/IO05", {"testable", "failed", "/IO05 stuck at 0"}},
                            {"/IO06", {"testable", "passed", ""}}});
  ASSERT_EQ(table->rowCount(), 2);
  EXPECT_EQ(table->item(0, 0)->text(), "/IO05");
  EXPECT_EQ(table->item(0, 3)->text(), "/IO05 stuck at 0");
  EXPECT_EQ(table->item(1, 2)->text(), "passed");
  form.lv_conntest.Clear();
  EXPECT_EQ(table->rowCount(), 0);
}

TEST_F(MainWindow, TheMenuTreeIsInOrder) {
  QStringList tree;
  // std::function lets the lambda call itself for submenus; each entry is the path of texts joined
  // by " > ", with a separator written as "-", e.g. "File > open > bsdl".
  std::function<void(QMenu*, QString)> walk = [&](QMenu* menu, const QString& prefix) {
    for (QAction* action : menu->actions()) {
      const QString text = action->isSeparator() ? QStringLiteral("-") : action->text();
      tree << prefix + text;
      if (action->menu() != nullptr) walk(action->menu(), prefix + text + QStringLiteral(" > "));
    }
  };
  // Top-level titles are listed first, then their items are walked under that title as prefix.
  for (QAction* top : window.menuBar()->actions()) {
    tree << top->text();
    walk(top->menu(), top->text() + QStringLiteral(" > "));
  }
  EXPECT_EQ(tree, QStringList({"File",
                               "File > open",
                               "File > open > project file",
                               "File > open > bsdl",
                               "File > save",
                               "File > save > project file",
                               "File > save > current project file",
                               "File > -",
                               "File > close",
                               "File > play SVF file",
                               "Settings",
                               "Settings > BSDL_Cells: WriteOnly",
                               "Settings > BSDL_Cells: AddOnly",
                               "Settings > JTAG CLK: 0",
                               "Settings > High-speed clock (H-series)",
                               "Settings > Verify after programming",
                               "Settings > Fast SPI clocking (2 scans per bit)",
                               "Settings > Record scans as SVF...",
                               "Settings > BSDL library directories...",
                               "View",
                               "View > BSDL File Interpreter",
                               "View > Protocol Window",
                               "View > -",
                               "View > Expert",
                               "View > Pins",
                               "View > Arrange windows",
                               "View > Chain view",
                               "Help",
                               "Help > Info"}));
}

// The item's check mark does not follow a close with the window's own button, so after such a
// close the item's next trigger unchecks it and leaves the window hidden.
TEST_F(MainWindow, ViewItemsShowAndHideTheWindowsAndExpertShowsTheScanButtons) {
  Find<QAction>("ProtocolWindow")->trigger();
  EXPECT_TRUE(protocol.isVisible());
  EXPECT_TRUE(Find<QAction>("ProtocolWindow")->isChecked());
  // Closed with its own button: hidden, the item stays checked; the next click hides
  // the hidden window, the one after shows it again.
  protocol.close();
  EXPECT_FALSE(protocol.isVisible());
  EXPECT_TRUE(Find<QAction>("ProtocolWindow")->isChecked());
  Find<QAction>("ProtocolWindow")->trigger();
  EXPECT_FALSE(protocol.isVisible());
  Find<QAction>("ProtocolWindow")->trigger();
  EXPECT_TRUE(protocol.isVisible());

  Find<QAction>("BSDLFileInterpreter1")->trigger();
  EXPECT_TRUE(bsdl.isVisible());

  Find<QAction>("Expert1")->trigger();
  EXPECT_FALSE(Find<QPushButton>("BT_Sample")->isHidden());
  EXPECT_FALSE(Find<QPushButton>("bt_Extest")->isHidden());
  EXPECT_TRUE(Find<QAction>("ItemBSDLCellsWriteOnly")->isVisible());
  // The divisor is changed while Expert is on; the menu text shows 5 after the next Expert toggle.
  form.ClockDivisor = 5;
  Find<QAction>("Expert1")->trigger();
  EXPECT_TRUE(Find<QPushButton>("BT_Sample")->isHidden());
  EXPECT_EQ(Find<QAction>("ItemJTAGCLK")->text(), "JTAG CLK: 5");
}

TEST_F(MainWindow, StatusBarPanelsAndGaugeFollowTheWindowWidth) {
  // The window must be exposed and its pending events handled before the resize is laid out and
  // widths can be read.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.resize(600, 353);
  QCoreApplication::processEvents();
  for (int i = 0; i < 3; ++i) {
    auto* panel = Find<QLabel>(QStringLiteral("StatusBar1_Panel%1").arg(i).toLatin1());
    ASSERT_NE(panel, nullptr);
    // At 600 pixels the three panels are 200 wide each, at x 0, 200 and 400.
    EXPECT_EQ(panel->width(), 200) << i;
    EXPECT_EQ(panel->x(), 200 * i) << i;
  }
  auto* gauge = Find<QProgressBar>("ProgressGauge");
  // The gauge sits inside the middle panel (200 to 400), 4 pixels in from each edge: 204 to 396.
  EXPECT_EQ(gauge->x(), 204);
  EXPECT_EQ(gauge->x() + gauge->width(), 396);
  // Before any project is opened, the third panel holds the credit text.
  EXPECT_EQ(Find<QLabel>("StatusBar1_Panel2")->text().toStdString(), TForm1::kStatusCredit);
}

TEST_F(MainWindow, AnOpenedProjectFillsThePagesAndNamesItselfInTheStatusBar) {
  QAction* open = Find<QAction>("Menuopenprojectfile");
  ASSERT_NE(open, nullptr);
  EXPECT_TRUE(open->isEnabled());
  // The queued answer stands in for the user's pick, so the open dialog returns the demo project
  // at once.
  host.FileDialogAnswers = {DemoDirectory() + "demo.bsc_prj"};
  open->trigger();
  // Opening replaces the credit in the third panel with the project's file name, and the project's
  // values reach the page widgets.
  EXPECT_EQ(Find<QLabel>("StatusBar1_Panel2")->text().toStdString(), "Project: demo.bsc_prj");
  EXPECT_EQ(Find<QComboBox>("combo_spi_flasher_sck")->currentText().toStdString(), "SPI_SCK");
  EXPECT_EQ(Find<QLineEdit>("txt_bitocunter_pause")->text().toStdString(), "10");
}

TEST_F(MainWindow, CloseEndsTheMainWindow) {
  bool closed = false;
  // OnClose records that closing reached the core form.
  form.OnClose = [&] { closed = true; };
  Find<QAction>("close1")->trigger();
  EXPECT_TRUE(closed);
  EXPECT_FALSE(window.isVisible());
}

TEST_F(MainWindow, TheSearchFieldSitsAtTheRightOfTheBSDLWindow) {
  // Showing the core form is what makes the bound BSDL window visible.
  Frm_BSDLFile->SetVisible(true);
  auto* field = bsdl.findChild<QLineEdit*>(QStringLiteral("txt_signal_name"));
  auto* search = bsdl.findChild<QPushButton*>(QStringLiteral("BtSearchBSDL"));
  ASSERT_NE(field, nullptr);
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(bsdl.size(), QSize(760, 510));
  EXPECT_EQ(field->width(), 121);
  EXPECT_EQ(search->text(), "search");
  EXPECT_LT(field->x(), search->x());
  // The search button's right edge lies within 20 pixels of the window's right edge, to the right
  // of the field.
  EXPECT_GT(search->x() + search->width(), bsdl.width() - 20);
  EXPECT_EQ(protocol.windowTitle(), "Protocol Window");
  EXPECT_EQ(protocol.size(), QSize(620, 396));
}

}  // namespace
