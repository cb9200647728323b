#pragma once
// An input box with a note below its entry that follows the typing (the clock dialog
// shows there the TCK frequency the divisor typed so far gives). Title, prompt and
// default text are the caller's, as in QInputDialog.

#include <QDialog>
#include <functional>
#include <string>

class QLabel;
class QLineEdit;

class TNotedInputDialog : public QDialog {
 public:
  TNotedInputDialog(QWidget* parent, const std::string& caption, const std::string& prompt,
                    const std::string& defaultText,
                    std::function<std::string(const std::string&)> note);

  std::string Text() const;
  QLineEdit* Edit() const { return edit_; }
  QLabel* Note() const { return note_; }

 private:
  void ShowNote();

  std::function<std::string(const std::string&)> noteOf_;
  QLineEdit* edit_;
  QLabel* note_;
};
