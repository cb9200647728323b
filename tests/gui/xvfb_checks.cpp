// Checks of the GUI under a real X server (run by run_xvfb_checks.sh inside Xvfb):
// the main window's title, the info box, the status-bar layout at 600 pixels, and
// screenshots of every window for a look at the layout.

#include <QAction>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <memory>

#include "app/pin_view.h"
#include "app/uMain.h"
#include "bsdl/uBSDLFileInterpreter.h"
#include "gui/bindings.h"
#include "gui/bsdl_window.h"
#include "gui/cell_list_view.h"
#include "gui/chain_view.h"
#include "gui/gui_session.h"
#include "gui/log_view.h"
#include "gui/main_window.h"
#include "gui/pinloom_application.h"
#include "gui/pins_window.h"
#include "gui/protocol_window.h"
#include "jtag/backends/install_backends.h"
#include "log/uProtocolWindow.h"
#include "platform/paths.h"

class XvfbChecks : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    auto* app = qobject_cast<TPinloomApplication*>(QCoreApplication::instance());
    QVERIFY(app != nullptr);
    session_ = std::make_unique<TGuiSession>(*app);
    // The simulated demo board only: the checks never touch real adapters.
    TBackendOptions backends;
    backends.Ftdi = false;
    QVERIFY(InstallBackends(Form1->Adapter.Library(), backends).empty());
    session_->Start();
    QVERIFY(QTest::qWaitForWindowExposed(&session_->MainWindow()));
  }

  void mainWindowOpensAsDesigned() {
    // The layout fits the designed size: nothing forces the window larger.
    QCOMPARE(session_->MainWindow().size(), QSize(536, 353));
    QCOMPARE(session_->BSDLWindow().size(), QSize(760, 510));
    QCOMPARE(session_->ProtocolWindow().size(), QSize(620, 396));
    // Also in expert mode, with Sample and Extest in the top strip.
    Action("Expert1")->trigger();
    QVERIFY(session_->MainWindow().minimumSizeHint().width() <= 536);
    QCOMPARE(session_->MainWindow().size(), QSize(536, 353));
    Action("Expert1")->trigger();
  }

  void mainWindowTitle() {
    QCOMPARE(session_->MainWindow().windowTitle(),
             QStringLiteral("Pinloom Programmer - V 1.0.0.5"));
    QCOMPARE(session_->MainWindow().windowHandle()->title(),
             QStringLiteral("Pinloom Programmer - V 1.0.0.5"));
  }

  void infoBox() {
    QString text;
    QString title;
    // The box is modal: read it from inside its own event loop, then close it.
    QTimer poll;
    connect(&poll, &QTimer::timeout, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        text = box->text();
        title = box->windowTitle();
        box->accept();
      }
    });
    poll.start(50);
    Action("ItemInfo")->trigger();
    poll.stop();
    QVERIFY2(text.startsWith(QStringLiteral("Pinloom  V 1.0.0.5")), qPrintable(text));
    QCOMPARE(title, QStringLiteral("Pinloom"));
  }

  void statusBarAt600Pixels() {
    TMainWindow& window = session_->MainWindow();
    window.resize(600, window.height());
    QTRY_COMPARE(window.width(), 600);
    for (int i = 0; i < 3; ++i) {
      auto* panel = window.findChild<QLabel*>(QStringLiteral("StatusBar1_Panel%1").arg(i));
      QVERIFY(panel != nullptr);
      QTRY_COMPARE(panel->width(), 200);
    }
    auto* gauge = window.findChild<QProgressBar*>(QStringLiteral("ProgressGauge"));
    QVERIFY(gauge != nullptr);
    QCOMPARE(gauge->x(), 204);
    QCOMPARE(gauge->x() + gauge->width(), 396);
    window.resize(536, window.height());
    QTRY_COMPARE(window.width(), 536);
  }

  // The first whole run a user makes, through the widgets: the start-up timer lists
  // the demo board, connect, the chain list detects the chain as it opens, pick the
  // MCU, load its BSDL file, Sample.
  void demoBoardThroughTheWidgets() {
    TMainWindow& window = session_->MainWindow();
    auto* dongles = window.findChild<QComboBox*>(QStringLiteral("cb_FTDI_Device"));
    auto* chain = window.findChild<TDropDownComboBox*>(QStringLiteral("cb_jtag_devices"));
    auto* connect = window.findChild<QPushButton*>(QStringLiteral("Bt_Connect"));
    QVERIFY(dongles && chain && connect);
    QTRY_VERIFY(dongles->count() > 0);
    QVERIFY(dongles->currentText().startsWith(QStringLiteral("Pinloom Simulated Board A")));
    QTRY_VERIFY(connect->isEnabled());
    QTest::mouseClick(connect, Qt::LeftButton);
    QTRY_VERIFY(!dongles->isEnabled());

    chain->showPopup();
    QTRY_COMPARE(chain->count(), 3);
    chain->hidePopup();
    chain->setFocus();
    QTest::keyClick(chain, Qt::Key_Down);
    QTest::keyClick(chain, Qt::Key_Down);
    QCOMPARE(Form1->cb_jtag_devices.ItemIndex(), 1);

    Form1->LoadBSDLFile(DemoDirectory() + "pl_mcu100.bsd");
    TCellListView* cells = session_->BSDLWindow().CellList();
    QTRY_COMPARE(cells->model()->rowCount(), 122);
    Action("Expert1")->trigger();
    auto* sample = window.findChild<QPushButton*>(QStringLiteral("BT_Sample"));
    QVERIFY(sample->isVisible());
    QTRY_VERIFY(sample->isEnabled());
    QTest::mouseClick(sample, Qt::LeftButton);
    // Every cell shows a captured value.
    QTRY_VERIFY(!cells->model()->index(0, colValue + 1).data().toString().isEmpty());
    for (int row = 0; row < cells->model()->rowCount(); ++row) {
      const QString value = cells->model()->index(row, colValue + 1).data().toString();
      QVERIFY2(value == QLatin1String("0") || value == QLatin1String("1"), qPrintable(value));
    }
    Action("Expert1")->trigger();
  }

  // The Pins window on the demo MCU (in EXTEST after the Sample above): the package as
  // four sides of 25, the counter pins TOUT0/TOUT1 driven by a click, their loopback
  // inputs TIN0/TIN1 read back, and a pin toggling between two scans, each checked by
  // the colour drawn at the pin's place.
  void pinsViewDrawsTheCounterPins() {
    Action("ItemPinsView")->trigger();
    TPinsWindow& window = session_->PinsWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    TPinView& view = Form1->PinsView();
    QCOMPARE(view.Board().Devices().size(), size_t{1});
    const TDevicePins& mcu = view.Board().Devices().front();
    QCOMPARE(mcu.Layout().Kind, TPackageKind::Quad);
    QCOMPARE(mcu.Layout().PinsPerSide, 25);
    const auto pin = [&mcu](const char* port) { return static_cast<size_t>(mcu.Find(port)); };
    TPackageCanvas* canvas = window.Canvas();
    const auto colourAt = [&](const char* port) {
      QTest::qWait(50);
      return canvas->grab().toImage().pixelColor(canvas->PinCentre(0, pin(port)));
    };
    const auto click = [&](const char* port, int times) {
      for (int k = 0; k < times; ++k)
        QTest::mouseClick(canvas, Qt::LeftButton, {}, canvas->PinCentre(0, pin(port)));
    };

    // Drive 1 on TOUT0; its control cell enables TOUT1 ... TOUT5 too, which drive the
    // 0 they were sampled at.
    click("TOUT0", 1);
    view.Refresh();  // a scan with nothing changed: no pin toggles
    QCOMPARE(colourAt("TOUT0"), PinColour(TPinState::DrivenHigh, false));
    QCOMPARE(colourAt("TIN0"), PinColour(TPinState::InputHigh, false));
    QCOMPARE(colourAt("TOUT1"), PinColour(TPinState::DrivenLow, false));
    QCOMPARE(colourAt("TIN1"), PinColour(TPinState::InputLow, false));
    QCOMPARE(colourAt("VDD"), PinColour(TPinState::Linkage, false));

    // Run: scans on timer ticks, the rate shown; a click toggles TOUT0 and TIN0.
    QTest::mouseClick(window.RunButton(), Qt::LeftButton);
    QVERIFY(view.Running());
    QTRY_VERIFY(window.RateLabel()->text().endsWith(QStringLiteral("samples/s")));
    QTRY_VERIFY(view.Samples() > 50);
    QTest::mouseClick(window.RunButton(), Qt::LeftButton);
    QVERIFY(!view.Running());
    click("TOUT0", 1);  // drive 0: one scan now
    QCOMPARE(colourAt("TOUT0"), PinColour(TPinState::DrivenLow, true));
    QCOMPARE(colourAt("TIN0"), PinColour(TPinState::InputLow, true));
    QCOMPARE(colourAt("TIN1"), PinColour(TPinState::InputLow, false));

    // The waveform strip: right-click picks TIN0; saved as a VCD.
    QTest::mouseClick(canvas, Qt::RightButton, {}, canvas->PinCentre(0, pin("TIN0")));
    QCOMPARE(view.Traces().size(), size_t{1});
    for (int k = 0; k < 4; ++k) click("TOUT0", 1);
    QCOMPARE(view.History().size(), size_t{4});
    const QString dir = qEnvironmentVariable("PINLOOM_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
      QDir().mkpath(dir);
      view.Search("TOUT*");
      Save(window, dir + QStringLiteral("/pins_window.png"));
      view.Search("");
    }

    // Whole chain: every device with a BSDL file drawn, each pin in its state's colour.
    QTest::mouseClick(window.WholeChainBox(), Qt::LeftButton);
    QVERIFY(view.WholeChain());
    QCOMPARE(view.Board().Devices().size(), size_t{3});
    QTest::mouseClick(window.RunButton(), Qt::LeftButton);
    QTRY_VERIFY(view.Samples() > 5);
    QTest::mouseClick(window.RunButton(), Qt::LeftButton);
    QVERIFY(!view.Running());
    QTest::qWait(50);
    const QImage picture = canvas->grab().toImage();
    size_t compared = 0;
    for (size_t d = 0; d < view.Board().Devices().size(); ++d) {
      const TDevicePins& device = view.Board().Devices()[d];
      for (size_t k = 0; k < device.Pins().size(); k += 5) {
        if (device.Pins()[k].Port == "USR_BTN1") continue;  // a stimulus: may toggle
        QCOMPARE(picture.pixelColor(canvas->PinCentre(d, k)),
                 PinColour(device.State(k), device.Toggled(k)));
        ++compared;
      }
    }
    QVERIFY(compared > 30);
    if (!dir.isEmpty()) Save(window, dir + QStringLiteral("/pins_window_chain.png"));
    QTest::mouseClick(window.WholeChainBox(), Qt::LeftButton);
    QVERIFY(!view.WholeChain());
  }

  // A run lets window messages through (the counter's pauses here): meanwhile the Pins
  // window's timer takes no sample, and the window says why; it samples again after.
  void pinsViewWaitsWhileTheCounterRuns() {
    TPinsWindow& window = session_->PinsWindow();
    TPinView& view = Form1->PinsView();
    QTest::mouseClick(window.RunButton(), Qt::LeftButton);
    QVERIFY(view.Running());
    QTRY_VERIFY(view.Samples() > 5);
    Form1->txt_bitocunter_pause.SetText("10");  // 64 steps of 10 ms
    QString said;
    uint64_t samplesDuring = 0;
    const QString dir = qEnvironmentVariable("PINLOOM_SCREENSHOT_DIR");
    QTimer::singleShot(200, [&] {
      said = window.StatusLabel()->text();
      samplesDuring = view.Samples();
      if (!dir.isEmpty()) Save(window, dir + QStringLiteral("/pins_window_paused.png"));
    });
    const uint64_t samplesBefore = view.Samples();
    Form1->bt_bitcounter_execute.UserClick();  // returns when the count has ended
    QCOMPARE(said, QStringLiteral("Pins: paused while \"Binary counter\" runs"));
    QCOMPARE(samplesDuring, samplesBefore);
    QVERIFY(window.StatusLabel()->isHidden());
    QTRY_VERIFY(view.Samples() > samplesBefore + 5);
    QTest::mouseClick(window.RunButton(), Qt::LeftButton);
    QVERIFY(!view.Running());
  }

  // Not a check: pictures of every page and window, for a look at the layout.
  void screenshots() {
    const QString dir = qEnvironmentVariable("PINLOOM_SCREENSHOT_DIR");
    if (dir.isEmpty()) QSKIP("PINLOOM_SCREENSHOT_DIR not set");
    QDir().mkpath(dir);
    TForm1& form = *Form1;
    // A job's outcome in the gauge: the counter, without its pauses.
    form.txt_bitocunter_pause.SetText("0");
    form.bt_bitcounter_executeClick();
    // The connection test of the demo board, for its page's table.
    form.txt_conntest_netlist.SetText(DemoDirectory() + "board.net");
    form.txt_conntest_constraints.SetText(DemoDirectory() + "board.constraints");
    form.bt_conntest_runClick();
    const auto pages = static_cast<int>(form.PageControl1.Pages.size());
    for (int page = 0; page < pages; ++page) {
      form.PageControl1.SetActivePage(page);
      Save(session_->MainWindow(), dir + QStringLiteral("/main_page%1.png").arg(page));
    }
    // The flash pages scrolled to Pinloom's additions after the system's controls.
    const std::array<std::pair<int, const char*>, 2> additions{
        {{TForm1::kPageSPIFlasher, "lbl_spi_image"}, {TForm1::kPageNORFlash, "lbl_nor_image"}}};
    for (const auto& [page, line] : additions) {
      form.PageControl1.SetActivePage(page);
      auto* label = session_->MainWindow().findChild<QLabel*>(QString::fromLatin1(line));
      QVERIFY(label != nullptr);
      QScrollArea* scroll = nullptr;
      for (QWidget* w = label; w != nullptr && scroll == nullptr; w = w->parentWidget()) {
        scroll = qobject_cast<QScrollArea*>(w);
      }
      QVERIFY(scroll != nullptr);
      QTest::qWait(50);
      scroll->ensureWidgetVisible(label);
      Save(session_->MainWindow(), dir + QStringLiteral("/main_page%1_additions.png").arg(page));
      QVERIFY(!label->visibleRegion().isEmpty());
    }
    Action("Expert1")->trigger();
    form.PageControl1.SetActivePage(TForm1::kPageNORFlash);
    Save(session_->MainWindow(), dir + QStringLiteral("/main_expert.png"));
    // The Settings menu, open.
    QMenu* settings = Action("Settings1")->menu();
    settings->popup(session_->MainWindow().mapToGlobal(QPoint(60, 20)));
    QVERIFY(QTest::qWaitForWindowExposed(settings));
    Save(*settings, dir + QStringLiteral("/settings_menu.png"));
    settings->hide();
    Action("BSDLFileInterpreter1")->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(&session_->BSDLWindow()));
    Save(session_->BSDLWindow(), dir + QStringLiteral("/bsdl_window.png"));
    Action("ProtocolWindow")->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(&session_->ProtocolWindow()));
    // Written while the window was hidden, the newest line is in view once it shows.
    TLogView* log = session_->ProtocolWindow().Log();
    QTRY_COMPARE(log->cursorForPosition(QPoint(4, log->viewport()->height() - 4)).block().text(),
                 log->document()->lastBlock().text());
    Save(session_->ProtocolWindow(), dir + QStringLiteral("/protocol_window.png"));
    // The chain view after a Sample of the whole chain, one device held in HIGHZ.
    Action("ItemChainView")->trigger();
    auto* chainView = session_->MainWindow().findChild<TChainDock*>(QStringLiteral("ChainDock"));
    QVERIFY(chainView != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(chainView));
    QVERIFY(form.SetChainDeviceInstruction(2, "HIGHZ"));
    form.bt_chain_sample.Click();
    QTRY_VERIFY(chainView->Pins()->model()->rowCount() > 0);
    chainView->Devices()->selectRow(1);
    Save(*chainView, dir + QStringLiteral("/chain_view.png"));
    Action("ItemChainView")->trigger();
    Action("ItemArrangeWindows")->trigger();
    for (int page = 0; page < pages; ++page) {
      form.PageControl1.SetActivePage(page);
      Save(session_->MainWindow(), dir + QStringLiteral("/arranged_main_page%1.png").arg(page));
    }
    Save(session_->BSDLWindow(), dir + QStringLiteral("/arranged_bsdl_window.png"));
    Save(session_->ProtocolWindow(), dir + QStringLiteral("/arranged_protocol_window.png"));
  }

  void cleanupTestCase() { session_.reset(); }

 private:
  QAction* Action(const char* name) {
    auto* action = session_->MainWindow().findChild<QAction*>(QString::fromLatin1(name));
    if (action == nullptr) qFatal("no action %s", name);
    return action;
  }

  static void Save(QWidget& window, const QString& path) {
    QTest::qWait(150);
    QVERIFY(window.grab().save(path));
  }

  std::unique_ptr<TGuiSession> session_;
};

int main(int argc, char** argv) {
  TPinloomApplication app(argc, argv);
  XvfbChecks checks;
  return QTest::qExec(&checks, argc, argv);
}

#include "xvfb_checks.moc"
