/*
 * Builds a modal input dialog whose label under the line edit is recomputed by the caller's note
 * function from the current text after every edit. The constructor creates the edit and the note
 * label as children of the dialog, wires OK and Cancel to accept and reject, and wires textChanged
 * to ShowNote. Text converts the edit's contents back to std::string, both for the caller and for
 * the note function.
 */
#include "gui/noted_input_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <utility>

#include "gui/qt_text.h"

TNotedInputDialog::TNotedInputDialog(QWidget* parent, const std::string& caption,
                                     const std::string& prompt, const std::string& defaultText,
                                     std::function<std::string(const std::string&)> note)
    : QDialog(parent),
      noteOf_(std::move(note)),
      edit_(new QLineEdit(ToQt(defaultText), this)),
      note_(new QLabel(this)) {
  setWindowTitle(ToQt(caption));
  auto* label = new QLabel(ToQt(prompt), this);
  label->setObjectName(QStringLiteral("InputPrompt"));
  label->setBuddy(edit_);
  edit_->setObjectName(QStringLiteral("InputText"));
  // Selecting the default text lets the first keystroke replace it.
  edit_->selectAll();
  note_->setObjectName(QStringLiteral("InputNote"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(edit_, &QLineEdit::textChanged, this, [this] { ShowNote(); });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(edit_);
  layout->addWidget(note_);
  layout->addWidget(buttons);
  // Fills the note once so it matches the default text before anything is typed.
  ShowNote();
}

std::string TNotedInputDialog::Text() const {
  return FromQt(edit_->text());
}

void TNotedInputDialog::ShowNote() {
  note_->setText(ToQt(noteOf_(Text())));
}
