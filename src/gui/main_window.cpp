/*
 * Lays out the main window's Qt widgets around the core form's controls. Each widget is bound to
 * its model with Bind as it is created and placed in grids that follow the designed positions. The
 * constructor stacks the top strip above a tab widget of five pages in a fixed order, then adds
 * the status bar, the menu and a floating chain view dock. BuildMenu must run before
 * BuildChainView, because the dock's toggle action goes into the View menu that BuildMenu records.
 * Each page sits in a scroll area, so a small window still reaches every control.
 */
#include "gui/main_window.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <array>
#include <utility>

#include "app/uMain.h"
#include "gui/bindings.h"
#include "gui/chain_view.h"
#include "gui/qt_text.h"

namespace {

// Fixed height of the top strip, so any extra window height goes to the tab pages below.
constexpr int kTopStripHeight = 81;
constexpr int kPageMargin = 10;

// A widget bound to its model, returned for placing in a layout.
template <typename Widget, typename Model>
Widget* Bound(Model& model, Widget* widget) {
  // Returns the same widget, so creating, binding and placing fit in one expression.
  Bind(model, widget);
  return widget;
}

QLabel* StaticLabel(const char* caption, QWidget* parent) {
  auto* label = new QLabel(QString::fromLatin1(caption), parent);
  // Plain text stops Qt from treating a caption as rich text.
  label->setTextFormat(Qt::PlainText);
  return label;
}

QPushButton* SmallButton(TButton& model, QWidget* parent) {
  auto* button = Bound(model, new QPushButton(parent));
  // The width is the advance of "..." plus 20 pixels, enough for a browse button's caption and its
  // margins.
  button->setFixedWidth(button->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 20);
  return button;
}

QPushButton* ActionButton(TButton& model, QWidget* parent) {
  auto* button = Bound(model, new QPushButton(parent));
  button->setMinimumWidth(88);
  return button;
}

// A page in a scroll area: it grows with the window, and a window smaller than the page
// needs scrolls to every control.
QScrollArea* Scrollable(QWidget* page) {
  auto* scroll = new QScrollArea;
  // Resizable lets the page grow with the viewport; scroll bars appear only once the viewport is
  // smaller than the page's minimum size.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(page);
  return scroll;
}

// A page's grid with the page's margins.
QGridLayout* PageGrid(QWidget* page) {
  auto* grid = new QGridLayout(page);
  grid->setContentsMargins(kPageMargin, kPageMargin, kPageMargin, kPageMargin);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(6);
  return grid;
}

}  // namespace

TMainWindow::TMainWindow(TForm1& form) : form_(form) {
  auto* central = new QWidget(this);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(BuildTopStrip());

  auto* pages = new QTabWidget(central);
  pages->setDocumentMode(false);
  // Pages are added with empty titles in this fixed order before PageControl1 is bound to the tab
  // widget.
  for (QWidget* page : {BuildBinaryCounterPage(), BuildSPIFlasherPage(), BuildNORFlashPage(),
                        BuildInitPage(), BuildConnectionTestPage()}) {
    pages->addTab(Scrollable(page), QString());
  }
  Bind(form_.PageControl1, pages);
  auto* pageBox = new QWidget(central);
  auto* pageLayout = new QVBoxLayout(pageBox);
  // No top margin, so the tabs sit directly under the strip.
  pageLayout->setContentsMargins(6, 0, 6, 6);
  pageLayout->addWidget(pages);
  column->addWidget(pageBox, 1);

  setCentralWidget(central);
  BuildStatusBar();
  BuildMenu();
  BuildChainView();
}

QWidget* TMainWindow::BuildTopStrip() {
  auto* strip = new QFrame(this);
  strip->setFixedHeight(kTopStripHeight);
  // The cast selects the Bind overload that takes a plain QWidget*.
  Bind(form_.sPanel1, static_cast<QWidget*>(strip));
  auto* grid = new QGridLayout(strip);
  grid->setContentsMargins(10, 8, 10, 8);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(4);

  grid->addWidget(Bound(form_.lbl_dongle, new QLabel(strip)), 0, 0);
  // The lists share the width the buttons leave, so the strip fits the designed
  // width also with Sample and Extest shown.
  auto* dongles = Bound(form_.cb_FTDI_Device, new TDropDownComboBox(strip));
  // With this policy the list does not widen to its longest entry, so the two lists split the
  // width evenly through their stretch of 1.
  dongles->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  dongles->setMinimumWidth(100);
  grid->addWidget(dongles, 1, 0);
  grid->addWidget(Bound(form_.lbl_chain, new QLabel(strip)), 0, 1);
  auto* chain = Bound(form_.cb_jtag_devices, new TDropDownComboBox(strip));
  chain->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  chain->setMinimumWidth(100);
  grid->addWidget(chain, 1, 1);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);

  // Sample over Extest, then connect over cancel at the right edge.
  auto* scans = new QVBoxLayout();
  scans->setSpacing(6);
  scans->addWidget(ActionButton(form_.BT_Sample, strip));
  scans->addWidget(ActionButton(form_.bt_Extest, strip));
  // The column spans rows 0 to 2 and stays vertically centred; row 2 takes the spare height, so
  // the labels and lists stay at the top.
  grid->addLayout(scans, 0, 2, 3, 1, Qt::AlignVCenter);
  auto* right = new QVBoxLayout();
  right->setSpacing(6);
  right->addWidget(ActionButton(form_.Bt_Connect, strip));
  right->addWidget(ActionButton(form_.bt_cancel, strip));
  // Column 3 is only an 8-pixel gap between the two button columns.
  grid->setColumnMinimumWidth(3, 8);
  grid->addLayout(right, 0, 4, 3, 1, Qt::AlignRight | Qt::AlignVCenter);
  grid->setRowStretch(2, 1);
  return strip;
}

TDropDownComboBox* TMainWindow::PinList(TComboBox& model, QWidget* parent) {
  auto* combo = Bound(model, new TDropDownComboBox(parent));
  combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  // Eight characters keep pin names readable while the list may still shrink below its longest
  // entry.
  combo->setMinimumContentsLength(8);
  return combo;
}

QWidget* TMainWindow::BuildBinaryCounterPage() {
  auto* page = new QWidget(this);
  QGridLayout* grid = PageGrid(page);
  for (int bit = 0; bit < 6; ++bit) {
    const int row = bit % 3;
    // Bits 0 to 2 go in column 0, rows 0 to 2, and bits 3 to 5 in column 3; bit 4 gives row 1,
    // column 3, with its list in column 4.
    const int col = (bit / 3) * 3;
    auto* label = new QLabel(QStringLiteral("Bit %1").arg(bit), page);
    grid->addWidget(label, row, col);
    grid->addWidget(PinList(*form_.combo_bitcounter_bit[static_cast<size_t>(bit)], page), row,
                    col + 1);
  }
  // Column 2 stays empty as a 16-pixel gutter between the two label and list pairs.
  grid->setColumnMinimumWidth(2, 16);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(4, 1);

  grid->addWidget(StaticLabel("Pause", page), 3, 0);
  auto* pause = Bound(form_.txt_bitocunter_pause, new QLineEdit(page));
  pause->setFixedWidth(80);
  grid->addWidget(pause, 3, 1, Qt::AlignLeft);
  // Row 4 takes the spare height, which pushes the execute button in row 5 to the bottom right.
  grid->setRowStretch(4, 1);
  grid->addWidget(ActionButton(form_.bt_bitcounter_execute, page), 5, 4, Qt::AlignRight);
  return page;
}

namespace {

// Pinloom's additions after a flash page's controls: "Identify by ...", the image format
// and an identify button in a row, then the lines of the identified part and the image.
struct TFlashChoices {
  // The members are references, so a TFlashChoices is only passed to AddFlashChoices during the
  // call.
  TCheckBox& Identify;
  TComboBox& Format;
  TButton& IdentifyNow;
  TLabel& Part;
  TLabel& Image;
};

void AddFlashChoices(QGridLayout* grid, int row, int columns, QWidget* parent,
                     const TFlashChoices& c) {
  auto* line = new QHBoxLayout();
  line->setSpacing(8);
  line->addWidget(Bound(c.Identify, new QCheckBox(parent)));
  line->addWidget(Bound(c.Format, new TDropDownComboBox(parent)));
  line->addWidget(ActionButton(c.IdentifyNow, parent));
  line->addStretch(1);
  // The choices span all `columns`; each info line below puts its caption in column 0 and its text
  // across the rest. With row 6 and 5 columns, the choices land on row 6 and Part and Image on
  // rows 7 and 8.
  grid->addLayout(line, row, 0, 1, columns);
  // Long lines wrap: the labels never widen the page.
  const std::array<std::pair<const char*, TLabel*>, 2> lines{
      {{"Part:", &c.Part}, {"Image:", &c.Image}}};
  for (size_t k = 0; k < lines.size(); ++k) {
    const int at = row + 1 + static_cast<int>(k);
    grid->addWidget(StaticLabel(lines[k].first, parent), at, 0);
    auto* label = Bound(*lines[k].second, new QLabel(parent));
    label->setWordWrap(true);
    grid->addWidget(label, at, 1, 1, columns - 1);
  }
}

// A frameless scroll area that scrolls `content` up and down when the page is too short.
QScrollArea* VerticalScroll(QWidget* page, QWidget* content) {
  auto* scroll = new QScrollArea(page);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // Without a horizontal scroll bar the content is fitted to the width, and only vertical
  // scrolling remains.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(content);
  return scroll;
}

}  // namespace

QWidget* TMainWindow::BuildSPIFlasherPage() {
  // The system's controls, then Pinloom's additions; the page scrolls when they do not
  // fit the designed window.
  auto* spiPage = new QWidget(this);
  auto* column = new QVBoxLayout(spiPage);
  // The outer page has no margins; the grid's own margins come from PageGrid on the scrolled
  // content.
  column->setContentsMargins(0, 0, 0, 0);
  auto* page = new QWidget(spiPage);  // the scrolled content
  QGridLayout* grid = PageGrid(page);
  grid->addWidget(StaticLabel("Flash", page), 0, 0);
  grid->addWidget(Bound(form_.combo_spi_flash, new TDropDownComboBox(page)), 0, 1);
  grid->addWidget(StaticLabel("Start sector", page), 0, 3);
  grid->addWidget(Bound(form_.combo_spi_flash_adr, new TDropDownComboBox(page)), 0, 4);

  const std::array<std::pair<const char*, TComboBox*>, 4> pins{{
      {"SCK:", &form_.combo_spi_flasher_sck},
      {"MOSI:", &form_.combo_spi_flasher_mosi},
      {"MISO:", &form_.combo_spi_flasher_miso},
      {"CS:", &form_.combo_spi_flasher_cs},
  }};
  for (size_t k = 0; k < pins.size(); ++k) {
    const int row = 1 + static_cast<int>(k / 2);
    // Two pins per row: SCK at row 1, column 0, MOSI at row 1, column 3, MISO at row 2, column 0
    // and CS at row 2, column 3.
    const int col = static_cast<int>(k % 2) * 3;
    grid->addWidget(StaticLabel(pins[k].first, page), row, col);
    grid->addWidget(PinList(*pins[k].second, page), row, col + 1);
  }
  grid->setColumnMinimumWidth(2, 16);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(4, 1);

  grid->addWidget(StaticLabel("File", page), 3, 0);
  auto* file = new QHBoxLayout();
  file->setSpacing(4);
  file->addWidget(Bound(form_.txt_spi_flasher_bin, new QLineEdit(page)), 1);
  file->addWidget(SmallButton(form_.bt_open_spi_file, page));
  // The file field and its browse button span columns 1 to 4, the full width beside the caption.
  grid->addLayout(file, 3, 1, 1, 4);
  grid->setRowStretch(4, 1);
  grid->addWidget(ActionButton(form_.bt_spi_flasher_program, page), 5, 4, Qt::AlignRight);
  // Placed after the program button in row 5, so the choices take rows 6 to 8 across 5 columns.
  AddFlashChoices(grid, 6, 5, page,
                  {form_.chk_spi_identify, form_.combo_spi_image_format, form_.bt_spi_identify,
                   form_.lbl_spi_part, form_.lbl_spi_image});
  column->addWidget(VerticalScroll(spiPage, page));
  return spiPage;
}

QWidget* TMainWindow::BuildNORFlashPage() {
  auto* page = new QWidget(this);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(kPageMargin, 8, kPageMargin, 8);
  column->setSpacing(6);

  auto* settings = new QHBoxLayout();
  settings->setSpacing(8);
  settings->addWidget(StaticLabel("Flash", page));
  settings->addWidget(Bound(form_.combo_norflash, new TDropDownComboBox(page)));
  settings->addSpacing(4);
  settings->addWidget(StaticLabel("Mode", page));
  settings->addWidget(Bound(form_.combo_nor_flash_mode, new TDropDownComboBox(page)));
  settings->addSpacing(4);
  settings->addWidget(StaticLabel("Start sector", page));
  auto* start = Bound(form_.combo_norflash_address, new TDropDownComboBox(page));
  // Ten characters fit a start sector's address without the list widening to its longest entry.
  start->setMinimumContentsLength(10);
  start->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  settings->addWidget(start);
  settings->addStretch(1);
  column->addLayout(settings);

  // The pin map: address lines in two columns, data lines in a third, the control
  // lines in two rows below them.
  auto* scroll = new QScrollArea(page);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::StyledPanel);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* map = new QWidget(scroll);
  auto* grid = new QGridLayout(map);
  grid->setContentsMargins(8, 6, 8, 6);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(4);
  // Each group uses two columns, with the label at group*2 and the list at group*2+1; group 2 puts
  // a data line's label in column 4 and its list in column 5.
  auto place = [&](QLabel* label, TComboBox& list, int row, int group) {
    grid->addWidget(label, row, group * 2);
    auto* combo = PinList(list, map);
    combo->setMinimumContentsLength(3);  // the columns share the width left
    grid->addWidget(combo, row, group * 2 + 1);
  };
  for (int k = 0; k < 32; ++k) {
    const auto i = static_cast<size_t>(k);
    place(Bound(*form_.lbl_adr[i], new QLabel(map)), *form_.combo_norflash_adr[i], k % 16, k / 16);
  }
  for (int k = 0; k < 16; ++k) {
    const auto i = static_cast<size_t>(k);
    place(Bound(*form_.lbl_norflash_data[i], new QLabel(map)), *form_.combo_norflash_data[i], k, 2);
  }
  const std::array<std::pair<const char*, TComboBox*>, 6> controls{{
      {"CE_Q", &form_.combo_norflash_ce_q},
      {"OE_Q", &form_.combo_norflash_oe_q},
      {"WE_Q", &form_.combo_norflash_we_q},
      {"WP_Q", &form_.combo_norflash_wp_q},
      {"RST_Q", &form_.combo_norflash_rst_q},
      {"BYTE_Q", &form_.combo_norflash_byte_q},
  }};
  constexpr int kControlRow = 17;
  // Row 16 stays empty as a 6-pixel gap. The control lines fill rows 17 and 18, three per row:
  // RST_Q is k=4, which gives row 18, group 1.
  grid->setRowMinimumHeight(16, 6);
  for (size_t k = 0; k < controls.size(); ++k) {
    place(StaticLabel(controls[k].first, map), *controls[k].second,
          kControlRow + static_cast<int>(k / 3), static_cast<int>(k % 3));
  }
  // Only the list columns 1, 3 and 5 stretch; the label columns keep their natural width.
  for (int group = 0; group < 3; ++group) grid->setColumnStretch(group * 2 + 1, 1);
  // Pinloom's additions after the pin map, in the same scroll area.
  constexpr int kChoicesRow = kControlRow + 2;
  // kChoicesRow is 19, a 6-pixel spacer. The choices go on row 20 and the Part and Image lines on
  // rows 21 and 22, so row 23 (kChoicesRow + 4) takes the spare height.
  grid->setRowMinimumHeight(kChoicesRow, 6);
  AddFlashChoices(grid, kChoicesRow + 1, 6, map,
                  {form_.chk_nor_identify, form_.combo_nor_image_format, form_.bt_nor_identify,
                   form_.lbl_nor_part, form_.lbl_nor_image});
  grid->setRowStretch(kChoicesRow + 4, 1);
  // The map's layout is filled before it is handed to the scroll area, as QScrollArea requires for
  // the widget to show.
  scroll->setWidget(map);
  column->addWidget(scroll, 1);

  // The file row sits below the scroll area, so it stays visible however the pin map is scrolled.
  auto* file = new QHBoxLayout();
  file->setSpacing(4);
  file->addWidget(StaticLabel("File", page));
  file->addSpacing(4);
  file->addWidget(Bound(form_.txt_norflash_binary, new QLineEdit(page)), 1);
  file->addWidget(SmallButton(form_.bt_norflash_open_bin, page));
  file->addSpacing(12);
  file->addWidget(ActionButton(form_.bt_norflash_programming, page));
  column->addLayout(file);
  return page;
}

QWidget* TMainWindow::BuildInitPage() {
  auto* page = new QWidget(this);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(kPageMargin, kPageMargin, kPageMargin, kPageMargin);
  auto* memo = Bound(form_.MemoInit, new QPlainTextEdit(page));
  // No wrapping keeps one init line per text line; long lines scroll sideways instead.
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  column->addWidget(memo, 1);
  column->addWidget(Bound(form_.Button1, new QPushButton(page)), 0, Qt::AlignRight);
  return page;
}

QWidget* TMainWindow::BuildConnectionTestPage() {
  auto* page = new QWidget(this);
  QGridLayout* grid = PageGrid(page);
  const std::pair<TLabel*, TEdit*> files[] = {
      {&form_.lbl_conntest_netlist, &form_.txt_conntest_netlist},
      {&form_.lbl_conntest_constraints, &form_.txt_conntest_constraints}};
  TButton* browse[] = {&form_.bt_conntest_open_netlist, &form_.bt_conntest_open_constraints};
  // Row 0 is the netlist and row 1 the constraints, and files and browse are indexed by the same
  // row.
  for (int row = 0; row < 2; ++row) {
    grid->addWidget(Bound(*files[row].first, new QLabel(page)), row, 0);
    grid->addWidget(Bound(*files[row].second, new QLineEdit(page)), row, 1);
    grid->addWidget(SmallButton(*browse[row], page), row, 2);
  }
  // The summary spans columns 0 and 1, with the run button beside it in column 2.
  grid->addWidget(Bound(form_.lbl_conntest_summary, new QLabel(page)), 2, 0, 1, 2);
  grid->addWidget(ActionButton(form_.bt_conntest_run, page), 2, 2, Qt::AlignRight);
  auto* table = Bound(form_.lv_conntest, new QTableWidget(page));
  table->setMinimumHeight(90);
  grid->addWidget(table, 3, 0, 1, 3);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(3, 1);
  return page;
}

void TMainWindow::BuildStatusBar() {
  QStatusBar* bar = statusBar();
  Bind(form_.StatusBar1, bar, &form_);
  Bind(form_.ProgressGauge, new QProgressBar(bar));
}

void TMainWindow::BuildMenu() {
  for (TMenuItem* top : form_.MainMenu1.Items()) {
    QMenu* menu = menuBar()->addMenu(QString());
    Bind(*top, menu->menuAction());
    for (TMenuItem* item : top->Items) AddMenuItem(menu, *item);
    // The View menu is remembered so that BuildChainView can add the dock's toggle action to it.
    if (top == &form_.View1) viewMenu_ = menu;
  }
}

void TMainWindow::BuildChainView() {
  auto* dock = new TChainDock(form_, this);
  addDockWidget(Qt::BottomDockWidgetArea, dock);
  // Apart from the pages, so that the main window keeps its designed size.
  dock->setFloating(true);
  // The dock starts hidden at 640 by 400 pixels; its toggle action shows and hides it and stays
  // checked while the dock is visible.
  dock->resize(640, 400);
  dock->hide();
  QAction* show = dock->toggleViewAction();
  show->setText(QStringLiteral("Chain view"));
  // A fixed object name lets the action be found by name.
  show->setObjectName(QStringLiteral("ItemChainView"));
  viewMenu_->addAction(show);
}

void TMainWindow::AddMenuItem(QMenu* menu, TMenuItem& item) {
  // A leaf becomes an action. An item with children becomes a submenu that is filled recursively,
  // so nesting follows the model's tree to any depth.
  if (item.Items.empty()) {
    Bind(item, menu->addAction(QString()));
    return;
  }
  QMenu* sub = menu->addMenu(QString());
  Bind(item, sub->menuAction());
  for (TMenuItem* child : item.Items) AddMenuItem(sub, *child);
}
