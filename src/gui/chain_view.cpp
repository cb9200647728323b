/*
 * Shows the session's chain in a dock. Two Qt table models read the chain devices and the captured
 * pins from the session, and a dock lays out the two tables with the chain buttons. Each model
 * subscribes to the session in its constructor and unsubscribes in its destructor. On a Chain or
 * ChainModel change, its Follow resets the view when the rows changed and otherwise only signals
 * changed cells. User actions go the other way, into TForm1's chain handlers: a picked instruction
 * through the delegate and setData, a double-clicked pin, and the BSDL file buttons for the
 * selected row.
 */
#include "gui/chain_view.h"

#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "app/uMain.h"
#include "gui/bindings.h"
#include "gui/qt_text.h"

namespace {

// One title per TColumn, in enum order, because headerData indexes this array by section; an extra
// title does not compile.
constexpr std::array<const char*, TChainDeviceModel::ColumnCount> kDeviceHeaders = {
    "Position", "Name", "IDCODE", "IR length", "BSDL file", "Instruction"};

// Only horizontal display titles are given. Every other orientation or role gets an empty
// QVariant, so the view falls back to its defaults.
QVariant Header(const char* text, Qt::Orientation orientation, int role) {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return QString::fromLatin1(text);
}

// Overloads the global ToQt for a vector; the inner call must be qualified with :: to reach the
// per-string version, since an unqualified call here would find only this overload.
QStringList ToQt(const std::vector<std::string>& texts) {
  QStringList list;
  for (const std::string& text : texts) list.push_back(::ToQt(text));
  return list;
}

// The Instruction cell's editor: the device's instructions in a drop-down list, taken
// as soon as one is picked.
class TInstructionDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // The choices come from kChoicesRole, which data fills only for the Instruction column.
  // activated fires on a user pick, not on setCurrentText, so the pick is committed and the editor
  // closed at once, without waiting for focus to leave. The const_cast is needed because
  // createEditor is const, while emitting the delegate's signals needs a non-const object.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                        const QModelIndex& index) const override {
    auto* combo = new QComboBox(parent);
    combo->addItems(index.data(TChainDeviceModel::kChoicesRole).toStringList());
    connect(combo, &QComboBox::activated, this, [this, combo] {
      auto* self = const_cast<TInstructionDelegate*>(this);
      emit self->commitData(combo);
      emit self->closeEditor(combo);
    });
    return combo;
  }
  // Selects the item that matches the cell's current instruction, so the list opens on it.
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    static_cast<QComboBox*>(editor)->setCurrentText(index.data(Qt::DisplayRole).toString());
  }
  // The write goes to TChainDeviceModel::setData, which refuses it while a run is active.
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override {
    model->setData(index, static_cast<QComboBox*>(editor)->currentText(), Qt::EditRole);
  }
};

// Both models react to these two session changes only; any other change leaves them untouched.
bool ChainChange(TSessionChange change) {
  return change == TSessionChange::Chain || change == TSessionChange::ChainModel;
}

}  // namespace

// ---- Devices ----

TChainDeviceModel::TChainDeviceModel(TForm1& form, QObject* parent)
    : QAbstractTableModel(parent),
      form_(form),
      rows_(static_cast<int>(form.Session().ChainDevices().size())) {
  // rows_ is filled from the session before subscribing, so the first rowCount matches the data.
  // The destructor's Unsubscribe keeps the captured this from being called after the model is
  // gone.
  token_ = form_.Session().Subscribe([this](TSessionChange change) {
    if (ChainChange(change)) Follow();
  });
}

TChainDeviceModel::~TChainDeviceModel() {
  form_.Session().Unsubscribe(token_);
}

// rows_ caches the count because rowCount must keep reporting the old number until
// beginResetModel; a changed count needs a full reset. With the same count every cell is marked
// changed: three devices give (0,0) to (2,5). Zero rows both times emits nothing.
void TChainDeviceModel::Follow() {
  const int rows = static_cast<int>(form_.Session().ChainDevices().size());
  if (rows != rows_) {
    beginResetModel();
    rows_ = rows;
    endResetModel();
  } else if (rows > 0) {
    emit dataChanged(index(0, 0), index(rows - 1, ColumnCount - 1));
  }
}

int TChainDeviceModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_;
}

int TChainDeviceModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

// Reads the session's devices on every call. The row check covers a view that still shows a row
// from before the next Follow. The path is computed first because both the tooltip and the
// BsdlFile cell use it: a file at dir/chip.bsd shows chip.bsd, with the full path as its tooltip.
QVariant TChainDeviceModel::data(const QModelIndex& index, int role) const {
  const std::vector<TChainDevice>& devices = form_.Session().ChainDevices();
  if (!index.isValid() || static_cast<size_t>(index.row()) >= devices.size()) return {};
  const TChainDevice& d = devices[static_cast<size_t>(index.row())];
  const QString path = d.HasFile() ? ::ToQt(d.File->Path) : QString();
  if (role == kChoicesRole && index.column() == Instruction) {
    return ToQt(TForm1::ChainViewInstructions(d));
  }
  if (role == Qt::ToolTipRole && index.column() == BsdlFile) return path;
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  switch (static_cast<TColumn>(index.column())) {
    case Position:
      return d.Position;
    case Name:
      return ::ToQt(d.Name());
    case IDCode:
      return ::ToQt(d.IDCode);
    case IRLength:
      return d.IRLength;
    case BsdlFile:
      return d.HasFile() ? QFileInfo(path).fileName() : QStringLiteral("(none: BYPASS)");
    case Instruction:
      return ::ToQt(d.Instruction);
    // Listed only so that the switch names every enumerator; it yields the empty value below.
    case ColumnCount:
      break;
  }
  return {};
}

QVariant TChainDeviceModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (section < 0 || section >= ColumnCount) return {};
  return Header(kDeviceHeaders[static_cast<size_t>(section)], orientation, role);
}

// The Instruction cell is editable only while ActiveRun() is empty. setData checks the same
// condition again, because a run may start after the editor has opened.
Qt::ItemFlags TChainDeviceModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = QAbstractTableModel::flags(index);
  if (index.column() == Instruction && form_.ActiveRun().empty()) flags |= Qt::ItemIsEditable;
  return flags;
}

// The row number is passed as the device index, matching data, which reads devices[row]. The
// result is whatever SetChainDeviceInstruction returns.
bool TChainDeviceModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || index.column() != Instruction || !form_.ActiveRun().empty()) {
    return false;
  }
  return form_.SetChainDeviceInstruction(index.row(), FromQt(value.toString()));
}

// ---- Pins ----

TChainPinModel::TChainPinModel(TForm1& form, QObject* parent)
    : QAbstractTableModel(parent), form_(form), pins_(CapturedPins(form.Session().ChainDevices())) {
  // Same subscription pattern as the device model, and Unsubscribe in the destructor.
  token_ = form_.Session().Subscribe([this](TSessionChange change) {
    if (ChainChange(change)) Follow();
  });
}

// A rescan of the same pins (the Pins window's run repeats one many times a second)
// changes the values alone: the rows, and what the user selected, stay.
void TChainPinModel::Follow() {
  // Pins match when the names are equal in the same order; the values are not compared. Names A.P1
  // then A.P2 on both scans update the values only. Any change of count, name or order resets the
  // view, which drops the selection.
  std::vector<TChainPinValue> pins = CapturedPins(form_.Session().ChainDevices());
  const bool samePins =
      pins.size() == pins_.size() &&
      std::equal(pins.begin(), pins.end(), pins_.begin(),
                 [](const TChainPinValue& a, const TChainPinValue& b) { return a.Name == b.Name; });
  if (!samePins) {
    beginResetModel();
    pins_ = std::move(pins);
    endResetModel();
    return;
  }
  pins_ = std::move(pins);
  // Only column 1 is signalled, since a matching scan leaves every name in column 0 the same.
  if (!pins_.empty()) emit dataChanged(index(0, 1), index(rowCount() - 1, 1));
}

TChainPinModel::~TChainPinModel() {
  form_.Session().Unsubscribe(token_);
}

int TChainPinModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(pins_.size());
}

int TChainPinModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 2;
}

QVariant TChainPinModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || static_cast<size_t>(index.row()) >= pins_.size() ||
      role != Qt::DisplayRole) {
    return {};
  }
  const TChainPinValue& pin = pins_[static_cast<size_t>(index.row())];
  // Column 0 gives the name and any other column gives "1" or "0"; the double-click handler
  // compares against the text "1".
  return index.column() == 0 ? ::ToQt(pin.Name) : QString(pin.Value ? "1" : "0");
}

QVariant TChainPinModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Section 0 is "Pin" and any other section "Value"; Header drops the vertical and non-display
  // requests.
  return Header(section == 0 ? "Pin" : "Value", orientation, role);
}

// ---- The dock ----

namespace {

// SingleSelection keeps at most one row selected, which SelectedPosition relies on when it takes
// the front of selectedRows. The last column stretches to fill the width.
QTableView* Table(QAbstractItemModel* model, QWidget* parent) {
  auto* table = new QTableView(parent);
  table->setModel(model);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->verticalHeader()->hide();
  // Rows as high as the text, as a report list shows them.
  table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  table->horizontalHeader()->setStretchLastSection(true);
  return table;
}

// Bind keeps the caption and state on the model; where a click must act, the caller connects it
// itself.
QPushButton* Button(TButton& model, QWidget* parent) {
  auto* button = new QPushButton(parent);
  Bind(model, button);
  return button;
}

}  // namespace

TChainDock::TChainDock(TForm1& form, QWidget* parent)
    : QDockWidget(QStringLiteral("Chain"), parent), form_(form) {
  setObjectName(QStringLiteral("ChainDock"));
  auto* body = new QWidget(this);
  auto* column = new QVBoxLayout(body);

  // The models are children of the dock and the delegate a child of its table, so each is deleted
  // with its owner. AllEditTriggers lets a single click open the Instruction drop-down.
  devices_ = Table(new TChainDeviceModel(form_, this), body);
  devices_->setObjectName(QStringLiteral("ChainDevices"));
  devices_->setItemDelegateForColumn(TChainDeviceModel::Instruction,
                                     new TInstructionDelegate(devices_));
  devices_->setEditTriggers(QAbstractItemView::AllEditTriggers);
  pins_ = Table(new TChainPinModel(form_, this), body);
  pins_->setObjectName(QStringLiteral("ChainPins"));
  pins_->setToolTip(QStringLiteral("Double-click a pin to drive the other level (Extest)"));
  // A double-click drives the pin at the level it did not read.
  connect(pins_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
    // Gated on the Extest button's model, so a double-click is refused whenever that button would
    // be. The name and value are read back from the clicked row, whichever column was hit: a pin
    // that reads "1" is driven to 0.
    if (!form_.bt_chain_extest.Enabled()) return;
    const QAbstractItemModel* pins = index.model();
    const QString name = pins->index(index.row(), 0).data().toString();
    const bool read = pins->index(index.row(), 1).data().toString() == QLatin1String("1");
    form_.DriveChainPin(FromQt(name), !read);
  });
  auto* split = new QSplitter(Qt::Vertical, body);
  split->addWidget(devices_);
  split->addWidget(pins_);
  column->addWidget(split, 1);

  auto* buttons = new QHBoxLayout();
  QPushButton* file = Button(form_.bt_chain_bsdl, body);
  QPushButton* none = Button(form_.bt_chain_no_bsdl, body);
  // The file buttons act on the selected device; their models carry caption and state.
  connect(file, &QPushButton::clicked, this, [this] {
    if (form_.bt_chain_bsdl.Enabled() && SelectedPosition() >= 0) {
      form_.ChooseChainDeviceBsdl(SelectedPosition());
    }
  });
  connect(none, &QPushButton::clicked, this, [this] {
    if (form_.bt_chain_no_bsdl.Enabled() && SelectedPosition() >= 0) {
      form_.ClearChainDeviceBsdl(SelectedPosition());
    }
  });
  buttons->addWidget(file);
  buttons->addWidget(none);
  buttons->addStretch(1);
  buttons->addWidget(Button(form_.bt_chain_sample, body));
  buttons->addWidget(Button(form_.bt_chain_extest, body));
  column->addLayout(buttons);
  setWidget(body);
}

// Gives the row number, which is the index into ChainDevices that data reads.
int TChainDock::SelectedPosition() const {
  const QModelIndexList rows = devices_->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.front().row();
}
