#pragma once
// The GUI's host: Qt's event loop, dialogs and cursor behind THost.

#include <QString>

#include "platform/host.h"

class QWidget;

class TQtHost : public TSystemClockHost {
 public:
  // Dialogs are shown on a screen a person can see. Where nobody can (Qt's offscreen or
  // minimal platform: tests, an automation server without a display) each is written to
  // the log in red instead and answered as its default button would be, so that no call
  // waits for a click nobody can give.
  enum class TDialogs { Shown, Logged };
  static TDialogs DialogsForThisScreen();
  explicit TQtHost(TDialogs dialogs = DialogsForThisScreen()) : dialogs_(dialogs) {}
  void ProcessMessages() override;
  void ProcessMessagesFor(int32_t ms) override;
  void MessageBox(const std::string& text, TMsgKind kind) override;
  bool AskYesNo(const std::string& caption, const std::string& text) override;
  std::string InputBox(const std::string& caption, const std::string& prompt,
                       const std::string& defaultText) override;
  std::string NotedInputBox(const std::string& caption, const std::string& prompt,
                            const std::string& defaultText,
                            const std::function<std::string(const std::string&)>& note) override;
  std::optional<std::string> OpenFileDialog(const std::string& filter,
                                            const std::string& initialDir) override;
  std::optional<std::string> SaveFileDialog(const std::string& filter,
                                            const std::string& defaultExt,
                                            const std::string& initialDir) override;
  void SetBusyCursor(bool busy) override;
  void ShowError(const std::string& message) override;
  TScreenArea ScreenArea() override;

 private:
  // True (after logging the dialog) when it is not to be shown.
  bool Unshown(const std::string& dialog, const std::string& text) const;

  int busyDepth_ = 0;
  TDialogs dialogs_;
};

// The title of the program's message boxes.
inline constexpr const char* kMessageBoxTitle = "Pinloom";

// "Desc (*.a; *.b)|*.a; *.b|Other|*.c" in Qt's form "Desc (*.a *.b);;Other (*.c)".
QString QtFileFilter(const std::string& filter);
