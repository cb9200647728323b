/*
 * Connects the control models to Qt widgets. Each Bind call creates a binding whose QObject parent
 * is the widget or action, so Qt deletes it with that widget. The binding subscribes to the model
 * and rewrites the widget from the model on each notification. User actions on the widget are
 * forwarded through RunUserAction to the model's User* methods or setters. The model stays the
 * master: writes into a widget run under a QSignalBlocker, so a change made by code does not come
 * back as a user action. KeyCodeOf turns Qt key values into the codes passed to OnKeyUp.
 */
#include "gui/bindings.h"

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStringList>
#include <QTabWidget>
#include <QTableWidget>
#include <QWheelEvent>
#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "gui/pinloom_application.h"
#include "gui/qt_text.h"

// ---- TDropDownComboBox ----

TDropDownComboBox::TDropDownComboBox(QWidget* parent) : QComboBox(parent) {
  // With strong focus a combo gets focus only by click or Tab, so the hasFocus test in wheelEvent
  // keeps a page scroll that passes over the combo from changing its selection.
  setFocusPolicy(Qt::StrongFocus);
}

void TDropDownComboBox::wheelEvent(QWheelEvent* event) {
  if (hasFocus()) {
    QComboBox::wheelEvent(event);
  } else {
    // An ignored wheel event goes on to the parent widget, so a surrounding scroll area still
    // scrolls.
    event->ignore();
  }
}

void TDropDownComboBox::showPopup() {
  // The drop-down handler runs first (it may relist the items), then the list opens
  // with what it left.
  QPointer<TDropDownComboBox> self(this);
  emit aboutToShowPopup();
  // The handler may delete the combo (then the QPointer is null) or disable it through its model;
  // in either case the list stays closed.
  if (self && isEnabled()) QComboBox::showPopup();
}

// ---- TModelBinding ----

TModelBinding::TModelBinding(TObservable& model, QObject* owner) : QObject(owner), model_(model) {}

TModelBinding::~TModelBinding() {
  // Unsubscribes only when Follow has stored a nonzero token. The model must still exist when the
  // widget, and with it this binding, is destroyed.
  if (token_ != 0) model_.Unsubscribe(token_);
}

void TModelBinding::Follow() {
  // The observer captures this, so the destructor's Unsubscribe is what keeps the model from
  // calling a dead binding. Follow must run from the derived constructor's body: Apply is virtual
  // and resolves to the derived class only there.
  token_ = model_.Subscribe([this](TChange change) { Apply(change); });
  // Seeds the widget with the model's whole state, items before selection so the selected index
  // exists. Row is left out; the bindings that care about it treat it like Items.
  for (TChange change : {TChange::Items, TChange::Selection, TChange::Properties}) Apply(change);
}

namespace {

// The shared enabled, visible and hint state, written by most bindings at the end of their Apply.
void ApplyControl(const TControl& model, QWidget* widget) {
  widget->setEnabled(model.Enabled());
  widget->setHidden(!model.Visible());
  widget->setToolTip(ToQt(model.Hint()));
}

class TControlBinding final : public TModelBinding {
 public:
  TControlBinding(TControl& model, QWidget* widget)
      : TModelBinding(model, widget), model_(model), widget_(widget) {
    widget_->setObjectName(ToQt(model.Name()));
    Follow();
  }

 protected:
  // Ignores the kind of change and rewrites all three common properties each time.
  void Apply(TChange) override { ApplyControl(model_, widget_); }

 private:
  TControl& model_;
  QWidget* widget_;
};

class TButtonBinding final : public TModelBinding {
 public:
  TButtonBinding(TButton& model, QPushButton* button)
      : TModelBinding(model, button), model_(model), button_(button) {
    button_->setObjectName(ToQt(model.Name()));
    connect(button_, &QPushButton::clicked, this,
            [this] { RunUserAction([this] { model_.UserClick(); }); });
    Follow();
  }

 protected:
  void Apply(TChange) override {
    button_->setText(CaptionToQt(model_.Caption()));
    ApplyControl(model_, button_);
  }

 private:
  TButton& model_;
  QPushButton* button_;
};

class TLabelBinding final : public TModelBinding {
 public:
  TLabelBinding(TLabel& model, QLabel* label)
      : TModelBinding(model, label), model_(model), label_(label) {
    label_->setObjectName(ToQt(model.Name()));
    // Plain text keeps a caption that looks like rich text from being rendered as markup.
    label_->setTextFormat(Qt::PlainText);
    Follow();
  }

 protected:
  void Apply(TChange) override {
    label_->setText(ToQt(model_.Caption()));
    ApplyControl(model_, label_);
  }

 private:
  TLabel& model_;
  QLabel* label_;
};

// A report list as a read-only table: its columns, and its rows refilled on each change
// (the lists shown this way hold a few thousand rows at the most).
class TListViewBinding final : public TModelBinding {
 public:
  TListViewBinding(TListView& model, QTableWidget* table)
      : TModelBinding(model, table), model_(model), table_(table) {
    table_->setObjectName(ToQt(model.Name()));
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->verticalHeader()->setVisible(false);
    // Row height follows the font: for example, a font 16 pixels high gives rows of 22.
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
    table_->horizontalHeader()->setStretchLastSection(true);
    // Columns are read once, here; Apply never revisits Columns, so they must be complete before
    // Bind.
    table_->setColumnCount(static_cast<int>(model_.Columns.size()));
    QStringList headers;
    for (size_t c = 0; c < model_.Columns.size(); ++c) {
      headers << ToQt(model_.Columns[c].Caption);
      // A width of 0 keeps the table's default width for that column.
      if (model_.Columns[c].Width > 0)
        table_->setColumnWidth(static_cast<int>(c), model_.Columns[c].Width);
    }
    table_->setHorizontalHeaderLabels(headers);
    Follow();
  }

 protected:
  void Apply(TChange) override {
    // Every notification rebuilds every cell. For example, 3 rows by 4 columns create 12 new
    // items, each replacing the one before. Missing sub-items show empty because Cell returns "".
    table_->setRowCount(model_.Count());
    for (int row = 0; row < model_.Count(); ++row) {
      for (int column = 0; column < table_->columnCount(); ++column) {
        table_->setItem(row, column, new QTableWidgetItem(ToQt(model_.Cell(row, column))));
      }
    }
    ApplyControl(model_, table_);
  }

 private:
  TListView& model_;
  QTableWidget* table_;
};

class TEditBinding final : public TModelBinding {
 public:
  TEditBinding(TEdit& model, QLineEdit* edit)
      : TModelBinding(model, edit), model_(model), edit_(edit) {
    edit_->setObjectName(ToQt(model.Name()));
    // textEdited is emitted only for the user's typing, not for setText, so Apply's writes never
    // reach UserSetText.
    connect(edit_, &QLineEdit::textEdited, this, [this](const QString& text) {
      // UserSetText changes the model's text and then runs OnChange.
      RunUserAction([&] { model_.UserSetText(FromQt(text)); });
    });
    edit_->installEventFilter(this);
    Follow();
  }

 protected:
  void Apply(TChange) override {
    // Only a text that differs is written back, so the user's cursor stays put.
    const QString text = ToQt(model_.Text());
    if (edit_->text() != text) {
      // Also silences textChanged and other signals while the model's text is written in.
      const QSignalBlocker block(edit_);
      edit_->setText(text);
    }
    ApplyControl(model_, edit_);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // Returning false below lets the edit still handle the key itself. Keys KeyCodeOf maps to -1
    // are dropped, and so are auto-repeat releases, so holding a key gives one key-up.
    if (watched == edit_ && event->type() == QEvent::KeyRelease) {
      const auto* key = static_cast<QKeyEvent*>(event);
      const int code = KeyCodeOf(key->key());
      if (code >= 0 && !key->isAutoRepeat()) {
        RunUserAction([&] { model_.UserKeyUp(code); });
      }
    }
    return false;
  }

 private:
  TEdit& model_;
  QLineEdit* edit_;
};

class TMemoBinding final : public TModelBinding {
 public:
  TMemoBinding(TMemo& model, QPlainTextEdit* memo)
      : TModelBinding(model, memo), model_(model), memo_(memo) {
    memo_->setObjectName(ToQt(model.Name()));
    connect(memo_, &QPlainTextEdit::textChanged, this, [this] {
      // The model's Items notification from the user's own edit must not rewrite the memo, which
      // would reset the cursor. fromWidget_ marks that case for Apply.
      fromWidget_ = true;
      RunUserAction([this] { model_.UserSetText(FromQt(memo_->toPlainText())); });
      fromWidget_ = false;
    });
    Follow();
  }

 protected:
  void Apply(TChange change) override {
    // Only the text rewrite is skipped while the edit comes from the widget; common properties are
    // still applied.
    if (change == TChange::Items && !fromWidget_) {
      QStringList lines;
      for (const std::string& line : model_.Lines()) lines << ToQt(line);
      // Joined with '\n', the form toPlainText returns, so an equal text is detected and left
      // alone.
      const QString text = lines.join(QLatin1Char('\n'));
      if (memo_->toPlainText() != text) {
        const QSignalBlocker block(memo_);
        memo_->setPlainText(text);
      }
    }
    ApplyControl(model_, memo_);
  }

 private:
  TMemo& model_;
  QPlainTextEdit* memo_;
};

class TComboBoxBinding final : public TModelBinding {
 public:
  TComboBoxBinding(TComboBox& model, TDropDownComboBox* combo)
      : TModelBinding(model, combo), model_(model), combo_(combo) {
    combo_->setObjectName(ToQt(model.Name()));
    connect(combo_, &TDropDownComboBox::aboutToShowPopup, this,
            [this] { RunUserAction([this] { model_.UserDropDown(); }); });
    // activated: only the user's picks (mouse, keys, wheel), never a change by code.
    connect(combo_, &QComboBox::activated, this, [this](int index) {
      // The handler may destroy this binding; the QPointer tells whether Apply may still run.
      QPointer<TComboBoxBinding> self(this);
      RunUserAction([&] { model_.UserSelect(index); });
      // Qt has already moved its current index. Reapplying shows whatever index the model holds
      // after the handler, even when the model sent no notification.
      if (self) Apply(TChange::Selection);
    });
    Follow();
  }

 protected:
  void Apply(TChange change) override {
    // Keeps clear, addItems and setCurrentIndex from emitting signals. activated comes only from
    // the user anyway.
    const QSignalBlocker block(combo_);
    switch (change) {
      case TChange::Items:
      case TChange::Row: {
        QStringList items;
        items.reserve(model_.Count());
        for (const std::string& item : model_.Items()) items << ToQt(item);
        combo_->clear();
        combo_->addItems(items);
        // An ItemIndex of -1 leaves the combo showing no item.
        combo_->setCurrentIndex(model_.ItemIndex());
        break;
      }
      case TChange::Selection:
        combo_->setCurrentIndex(model_.ItemIndex());
        break;
      case TChange::Properties:
        ApplyControl(model_, combo_);
        break;
    }
  }

 private:
  TComboBox& model_;
  TDropDownComboBox* combo_;
};

class TCheckBoxBinding final : public TModelBinding {
 public:
  TCheckBoxBinding(TCheckBox& model, QCheckBox* box)
      : TModelBinding(model, box), model_(model), box_(box) {
    box_->setObjectName(ToQt(model.Name()));
    connect(box_, &QCheckBox::clicked, this, [this] {
      // Qt has toggled the box itself; the model toggles and stays the master.
      QPointer<TCheckBoxBinding> self(this);
      RunUserAction([this] { model_.UserClick(); });
      // Makes the box show the model's check state even when the model sent no notification.
      if (self) Apply(TChange::Properties);
    });
    Follow();
  }

 protected:
  void Apply(TChange) override {
    const QSignalBlocker block(box_);
    box_->setText(CaptionToQt(model_.Caption()));
    box_->setChecked(model_.Checked());
    ApplyControl(model_, box_);
  }

 private:
  TCheckBox& model_;
  QCheckBox* box_;
};

class TMenuItemBinding final : public TModelBinding {
 public:
  TMenuItemBinding(TMenuItem& model, QAction* action)
      : TModelBinding(model, action), model_(model), action_(action) {
    action_->setObjectName(ToQt(model.Name()));
    connect(action_, &QAction::triggered, this, [this] {
      // Qt has toggled the check mark itself; the handler decides, the model is master.
      QPointer<TMenuItemBinding> self(this);
      RunUserAction([this] { model_.UserClick(); });
      // Restores the check mark to the model's value whether or not the handler changed it.
      if (self) Apply(TChange::Properties);
    });
    Follow();
  }

 protected:
  void Apply(TChange) override {
    const QSignalBlocker block(action_);
    // A caption of "-" makes the action a separator, and its text is then left alone. A QAction is
    // no QWidget, so the common properties are written here instead of through ApplyControl.
    action_->setSeparator(model_.IsSeparator());
    if (!model_.IsSeparator()) action_->setText(CaptionToQt(model_.Caption()));
    action_->setCheckable(model_.Checkable());
    action_->setChecked(model_.Checked());
    action_->setVisible(model_.Visible());
    action_->setEnabled(model_.Enabled());
    action_->setToolTip(ToQt(model_.Hint()));
  }

 private:
  TMenuItem& model_;
  QAction* action_;
};

class TPageControlBinding final : public TModelBinding {
 public:
  TPageControlBinding(TPageControl& model, QTabWidget* pages)
      : TModelBinding(model, pages), model_(model), pages_(pages) {
    pages_->setObjectName(ToQt(model.Name()));
    connect(pages_, &QTabWidget::currentChanged, this, [this](int index) {
      // Apply's blocker keeps programmatic tab changes out, so only the user's tab changes reach
      // SetActivePage. An index of -1 (no tabs) is ignored.
      if (index >= 0) RunUserAction([&] { model_.SetActivePage(index); });
    });
    Follow();
  }

 protected:
  void Apply(TChange) override {
    const QSignalBlocker block(pages_);
    // Only tabs that have a page in the model get a caption. For example, 3 tabs and 2 Pages
    // rename tabs 0 and 1. Tabs are never created here.
    const int count = std::min(pages_->count(), static_cast<int>(model_.Pages.size()));
    for (int i = 0; i < count; ++i) {
      pages_->setTabText(i, CaptionToQt(model_.Pages[static_cast<size_t>(i)].Caption));
    }
    pages_->setCurrentIndex(model_.ActivePage());
    ApplyControl(model_, pages_);
  }

 private:
  TPageControl& model_;
  QTabWidget* pages_;
};

// Every panel is centred vertically; Left and any other value fall back to left alignment.
Qt::Alignment AlignmentOf(TStatusPanel::TAlign align) {
  switch (align) {
    case TStatusPanel::TAlign::Center:
      return Qt::AlignHCenter | Qt::AlignVCenter;
    case TStatusPanel::TAlign::Right:
      return Qt::AlignRight | Qt::AlignVCenter;
    case TStatusPanel::TAlign::Left:
      break;
  }
  return Qt::AlignLeft | Qt::AlignVCenter;
}

class TStatusBarBinding final : public TModelBinding {
 public:
  TStatusBarBinding(TStatusBar& model, QStatusBar* bar, TForm* form)
      : TModelBinding(model, bar), model_(model), bar_(bar), form_(form) {
    bar_->setObjectName(ToQt(model.Name()));
    bar_->setSizeGripEnabled(false);
    // The bar's height is fixed to the model's Height; the size grip is off so the user cannot
    // change it.
    bar_->setFixedHeight(model_.Height());
    for (int i = 0; i < model_.PanelCount(); ++i) {
      // The labels are children of the bar but not added to its layout; Apply places them by hand.
      auto* panel = new QLabel(bar_);
      panel->setObjectName(ToQt(model.Name()) + QStringLiteral("_Panel") + QString::number(i));
      panel->setTextFormat(Qt::PlainText);
      panel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
      panel->setIndent(4);
      panels_.push_back(panel);
    }
    bar_->installEventFilter(this);
    Follow();
  }

 protected:
  void Apply(TChange) override {
    // The panels lie side by side from the left edge, each as wide as the model says.
    int left = 0;
    for (int i = 0; i < model_.PanelCount(); ++i) {
      const TStatusPanel& panel = model_.Panel(i);
      QLabel* label = panels_[static_cast<size_t>(i)];
      label->setText(ToQt(panel.Text));
      label->setAlignment(AlignmentOf(panel.Alignment));
      label->setGeometry(left, 0, std::max(0, panel.Width), bar_->height());
      // Keeps each panel label beneath the bar's other children.
      label->lower();
      left += std::max(0, panel.Width);
    }
    bar_->setHidden(!model_.Visible());
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == bar_ && event->type() == QEvent::Resize) {
      RunUserAction([this] {
        // The form learns the top-level window's bounds before Resize runs OnResize, so the
        // handler sees the current window size.
        if (form_ != nullptr) {
          const QWidget* window = bar_->window();
          form_->SetBounds(window->x(), window->y(), window->width(), window->height());
        }
        model_.Resize(bar_->width(), bar_->height());
      });
      // Lays the panels out again at the bar's new height. Returning false lets QStatusBar handle
      // the resize too.
      Apply(TChange::Properties);
    }
    return false;
  }

 private:
  TStatusBar& model_;
  QStatusBar* bar_;
  TForm* form_;
  std::vector<QLabel*> panels_;
};

// A finished job's gauge: full, green when it went well, red when not.
QString ResultStyle(TGaugeResult result) {
  switch (result) {
    case TGaugeResult::Ok:
      return QStringLiteral("QProgressBar::chunk { background-color: #2e9e44; }");
    case TGaugeResult::Failed:
      return QStringLiteral("QProgressBar::chunk { background-color: #c62828; }");
    case TGaugeResult::None:
      break;
  }
  // An empty style sheet gives the gauge its default look while no result is set.
  return {};
}

class TProgressBarBinding final : public TModelBinding {
 public:
  TProgressBarBinding(TProgressBar& model, QProgressBar* gauge)
      : TModelBinding(model, gauge), model_(model), gauge_(gauge) {
    gauge_->setObjectName(ToQt(model.Name()));
    gauge_->setRange(0, 100);
    // A long outcome keeps its start (the job and its verdict) in view.
    gauge_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Follow();
  }

 protected:
  void Apply(TChange) override {
    // The model's position is kept within the Qt range set in the constructor: for example, 130
    // shows as 100 and -5 as 0.
    gauge_->setValue(std::clamp(model_.Position(), 0, 100));
    gauge_->setTextVisible(!model_.Text().empty());
    // Position and size come from the model, so the gauge is placed absolutely in its parent.
    // raise keeps it above its siblings.
    gauge_->setGeometry(model_.Left(), model_.Top(), model_.Width(), model_.Height());
    gauge_->setFormat(FittedText());
    gauge_->setToolTip(ToQt(model_.Text()));
    gauge_->setStyleSheet(ResultStyle(model_.Result()));
    gauge_->raise();
    ApplyControl(model_, gauge_);
  }

 private:
  // The text within the gauge's width, cut at its end with "…" (the tooltip holds all of
  // it); a '%' in it is no placeholder.
  QString FittedText() const {
    constexpr int kTextMargins = 12;  // the style's padding on both sides
    // For example, a gauge 200 pixels wide leaves 188 pixels for the text; a negative room becomes
    // 0.
    const int room = std::max(0, model_.Width() - kTextMargins);
    // Each '%' is doubled after eliding, so "50%" becomes "50%%" in the gauge's format.
    return gauge_->fontMetrics()
        .elidedText(ToQt(model_.Text()), Qt::ElideRight, room)
        .replace(QLatin1Char('%'), QStringLiteral("%%"));
  }

  TProgressBar& model_;
  QProgressBar* gauge_;
};

class TFormBinding final : public TModelBinding {
 public:
  TFormBinding(TForm& model, QWidget* window, TCloseBehaviour closeBehaviour)
      : TModelBinding(model, window), model_(model), window_(window), close_(closeBehaviour) {
    window_->setObjectName(ToQt(model.Name()));
    window_->installEventFilter(this);
    Follow();
  }

 protected:
  void Apply(TChange) override {
    window_->setWindowTitle(ToQt(model_.Caption()));
    // The filter checks this flag, so the window's own resize and move are not written back into
    // the model while Apply runs.
    applyingGeometry_ = true;
    const QSize size(model_.Width(), model_.Height());
    const QPoint pos(model_.Left(), model_.Top());
    // Size and position are set only when they differ, which avoids needless resize and move
    // calls.
    if (window_->size() != size) window_->resize(size);
    if (window_->pos() != pos) window_->move(pos);
    applyingGeometry_ = false;
    if (model_.Busy()) {
      window_->setCursor(Qt::WaitCursor);
    } else {
      window_->unsetCursor();
    }
    // Visibility changes only when it differs from the model; this is also how the model's Close
    // hides the window.
    if (model_.Visible() != window_->isVisible()) window_->setVisible(model_.Visible());
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != window_) return false;
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
        // The window follows the user (or the window manager); the model learns of it
        // before any child is laid out, so handlers reading the form's size see it.
        if (!applyingGeometry_) {
          RunUserAction([this] {
            model_.SetBounds(window_->x(), window_->y(), window_->width(), window_->height());
          });
        }
        return false;
      case QEvent::Close:
        // HideOnly marks the form invisible and returns false, so Qt goes on to close the window
        // as usual.
        if (close_ == TCloseBehaviour::HideOnly) {
          RunUserAction([this] { model_.SetVisible(false); });
          return false;
        }
        // Otherwise Qt is told to keep the window open. The model's Close then asks OnCloseQuery,
        // and the window hides only if the form's visibility changes and Apply follows it.
        event->ignore();
        RunUserAction([this] { model_.Close(); });
        return true;
      default:
        return false;
    }
  }

 private:
  TForm& model_;
  QWidget* window_;
  TCloseBehaviour close_;
  bool applyingGeometry_ = false;
};

}  // namespace

void Bind(TButton& model, QPushButton* button) {
  // The binding is owned by its widget through its QObject parent; no pointer to it is kept.
  new TButtonBinding(model, button);
}
void Bind(TCheckBox& model, QCheckBox* box) {
  new TCheckBoxBinding(model, box);
}
void Bind(TLabel& model, QLabel* label) {
  new TLabelBinding(model, label);
}
void Bind(TListView& model, QTableWidget* table) {
  new TListViewBinding(model, table);
}
void Bind(TEdit& model, QLineEdit* edit) {
  new TEditBinding(model, edit);
}
void Bind(TMemo& model, QPlainTextEdit* memo) {
  new TMemoBinding(model, memo);
}
void Bind(TComboBox& model, TDropDownComboBox* combo) {
  new TComboBoxBinding(model, combo);
}
void Bind(TMenuItem& model, QAction* action) {
  new TMenuItemBinding(model, action);
}
void Bind(TPageControl& model, QTabWidget* pages) {
  new TPageControlBinding(model, pages);
}
void Bind(TStatusBar& model, QStatusBar* bar, TForm* form) {
  new TStatusBarBinding(model, bar, form);
}
void Bind(TProgressBar& model, QProgressBar* gauge) {
  new TProgressBarBinding(model, gauge);
}
void Bind(TForm& model, QWidget* window, TCloseBehaviour closeBehaviour) {
  new TFormBinding(model, window, closeBehaviour);
}
void Bind(TControl& model, QWidget* widget) {
  new TControlBinding(model, widget);
}

// Qt's digit and letter key values equal their upper-case ASCII codes: for example, Key_A returns
// 65. Keys outside the table below give -1.
int KeyCodeOf(int qtKey) {
  // Letters and digits keep their codes; the others map to the codes a key-up
  // handler knows.
  if ((qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)) {
    return qtKey;
  }
  static constexpr std::array<std::pair<int, int>, 20> kKeys{{
      {Qt::Key_Return, 13}, {Qt::Key_Enter, 13},   {Qt::Key_Escape, 27}, {Qt::Key_Backspace, 8},
      {Qt::Key_Tab, 9},     {Qt::Key_Space, 32},   {Qt::Key_PageUp, 33}, {Qt::Key_PageDown, 34},
      {Qt::Key_End, 35},    {Qt::Key_Home, 36},    {Qt::Key_Left, 37},   {Qt::Key_Up, 38},
      {Qt::Key_Right, 39},  {Qt::Key_Down, 40},    {Qt::Key_Insert, 45}, {Qt::Key_Delete, 46},
      {Qt::Key_Shift, 16},  {Qt::Key_Control, 17}, {Qt::Key_Alt, 18},    {Qt::Key_F1, 112},
  }};
  for (const auto& [key, code] : kKeys) {
    if (key == qtKey) return code;
  }
  return -1;
}
