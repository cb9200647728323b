// The chain view on the demo board: the devices as the session holds them, edits and
// buttons handed to the session, and what the chain's scans read.

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>

#include "app/pin_view.h"
#include "gui/chain_view.h"
#include "gui/main_window.h"
#include "support/demo_board_fixture.h"

namespace {

class ChainView : public DemoBoardFixture {
 protected:
  TMainWindow window{form};
  TChainDock* dock = window.findChild<TChainDock*>(QStringLiteral("ChainDock"));

  QAbstractItemModel* Devices() { return dock->Devices()->model(); }
  QString Cell(int row, int column) { return Devices()->index(row, column).data().toString(); }
  QPushButton* Button(const char* name) {
    return dock->findChild<QPushButton*>(QString::fromLatin1(name));
  }
  // What the pin list shows for a pin, "" when it is not listed.
  QString PinValue(const QString& pin) {
    QAbstractItemModel* pins = dock->Pins()->model();
    for (int row = 0; row < pins->rowCount(); ++row) {
      if (pins->index(row, 0).data().toString() == pin)
        return pins->index(row, 1).data().toString();
    }
    return {};
  }
};

using C = TChainDeviceModel;

TEST_F(ChainView, ListsTheDevicesFromTheViewMenu) {
  ASSERT_NE(dock, nullptr);
  EXPECT_FALSE(dock->isVisible());
  QAction* show = window.findChild<QAction*>(QStringLiteral("ItemChainView"));
  ASSERT_NE(show, nullptr);
  show->trigger();
  EXPECT_TRUE(dock->isVisible());

  QAbstractItemModelTester devicesTester(Devices());
  QAbstractItemModelTester pinsTester(dock->Pins()->model());
  ASSERT_EQ(Devices()->rowCount(), 3);
  EXPECT_EQ(Devices()->headerData(C::IRLength, Qt::Horizontal).toString(), "IR length");
  const QStringList row{Cell(1, C::Position), Cell(1, C::Name),     Cell(1, C::IDCode),
                        Cell(1, C::IRLength), Cell(1, C::BsdlFile), Cell(1, C::Instruction)};
  EXPECT_EQ(row, QStringList({"1", "PL_MCU100", "4F80156B", "4", "pl_mcu100.bsd", "BYPASS"}));
  EXPECT_EQ(Devices()->index(0, C::Instruction).data(C::kChoicesRole).toStringList(),
            QStringList({"EXTEST", "SAMPLE", "HIGHZ", "CLAMP", "BYPASS"}));
  EXPECT_EQ(dock->Pins()->model()->rowCount(), 0);  // nothing captured yet
}

TEST_F(ChainView, EditsAndButtonsActOnTheSession) {
  const std::vector<TChainDevice>& devices = form.Session().ChainDevices();
  // The instruction cell's drop-down list.
  const QModelIndex cpld = Devices()->index(0, C::Instruction);
  dock->Devices()->edit(cpld);
  auto* editor = dock->Devices()->findChild<QComboBox*>();
  ASSERT_NE(editor, nullptr);
  editor->setCurrentText(QStringLiteral("EXTEST"));
  emit editor->activated(editor->currentIndex());
  EXPECT_EQ(devices[0].Instruction, "EXTEST");
  EXPECT_EQ(Cell(0, C::Instruction), "EXTEST");
  EXPECT_TRUE(Devices()->setData(Devices()->index(2, C::Instruction), "SAMPLE", Qt::EditRole));
  EXPECT_FALSE(Devices()->setData(Devices()->index(2, C::Instruction), "USERCODE", Qt::EditRole));
  EXPECT_EQ(devices[2].Instruction, "SAMPLE");

  // The CPLD drives IO00; its net reaches the expander's P00.
  ASSERT_TRUE(form.Session().EnableChainPin("PL_CPLD36.IO00", true));
  ASSERT_TRUE(form.Session().SetChainPin("PL_CPLD36.IO00", true));
  Button("bt_chain_extest")->click();
  EXPECT_EQ(PinValue("PL_IOX16.P00"), "1");
  EXPECT_EQ(PinValue("PL_MCU100.TIN0"), "");  // in BYPASS: nothing read

  // A double-click on a pin drives the other level at once.
  QAbstractItemModel* pins = dock->Pins()->model();
  int io00 = -1;
  for (int row = 0; row < pins->rowCount() && io00 < 0; ++row) {
    if (pins->index(row, 0).data().toString() == "PL_CPLD36.IO00") io00 = row;
  }
  ASSERT_GE(io00, 0);
  emit dock->Pins()->doubleClicked(pins->index(io00, 1));
  EXPECT_EQ(PinValue("PL_IOX16.P00"), "0");
  EXPECT_EQ(PinValue("PL_CPLD36.IO00"), "0");

  // No file for the selected device.
  dock->Devices()->selectRow(1);
  Button("bt_chain_no_bsdl")->click();
  EXPECT_FALSE(devices[1].HasFile());
  EXPECT_EQ(Cell(1, C::BsdlFile), "(none: BYPASS)");
  // A file for it again, from the dialog.
  host.FileDialogAnswers = {DemoDirectory() + "pl_mcu100.bsd"};
  Button("bt_chain_bsdl")->click();
  EXPECT_EQ(Cell(1, C::BsdlFile), "pl_mcu100.bsd");
}

// The Pins window's whole-chain run scans through the session's chain model: the pin
// list follows each scan, its rows kept while the pins stay the same.
TEST_F(ChainView, FollowsThePinsWindowsWholeChainRun) {
  TPinView& view = form.PinsView();
  view.SetWholeChain(true);
  ASSERT_TRUE(form.Session().SetDeviceInstruction(0, "EXTEST"));
  view.SetRunning(true);
  ASSERT_TRUE(view.Running()) << view.StatusText();
  view.Tick();
  ASSERT_NE(PinValue("PL_IOX16.P00"), "");
  QSignalSpy resets(dock->Pins()->model(), &QAbstractItemModel::modelReset);
  size_t cpld = 0;
  while (view.Board().Devices()[cpld].Position() != 0) ++cpld;
  const auto io00 = static_cast<size_t>(view.Board().Devices()[cpld].Find("IO00"));
  for (const char* level : {"1", "0"}) {
    view.Click(cpld, io00);  // drive 1, then drive 0
    view.Tick();
    view.Tick();
    EXPECT_EQ(PinValue("PL_IOX16.P00"), level);
  }
  EXPECT_EQ(resets.count(), 0);
  view.SetRunning(false);
}

}  // namespace
