#pragma once
// The Pins window: the selected device's package with each pin coloured by its state,
// refreshed while "Run" is on (one scan per timer tick on the user-interface thread),
// with the samples per second, a search that highlights pins, zoom, tooltips, clicks
// that drive a pin in EXTEST, and a waveform strip of picked pins (right-click) with
// "Save as VCD". It draws a TPinView and forwards the user's actions to it.

#include <QCheckBox>
#include <QColor>
#include <QPoint>
#include <QWidget>
#include <optional>
#include <utility>

#include "monitor/pin_board.h"

class QLabel;
class QLineEdit;
class QTimer;
class QToolButton;
class TPinView;

// The colour a pin is drawn in.
QColor PinColour(TPinState state, bool toggled);

// The package drawing.
class TPackageCanvas : public QWidget {
  Q_OBJECT

 public:
  explicit TPackageCanvas(TPinView& view, QWidget* parent = nullptr);
  // Where a pin's centre is drawn, in the canvas's coordinates.
  QPoint PinCentre(size_t device, size_t pin) const;
  // The pin under a point, if any.
  std::optional<std::pair<size_t, size_t>> PinAt(QPoint point) const;
  double Zoom() const { return zoom_; }
  void SetZoom(double zoom);
  QSize sizeHint() const override;
  // What the tooltip over a pin says.
  QString ToolTip(size_t device, size_t pin) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  // A quick second click cycles on, as the first did.
  void mouseDoubleClickEvent(QMouseEvent* event) override { mousePressEvent(event); }
  bool event(QEvent* event) override;

 private:
  double Pitch() const;
  // The top left of a device's drawing.
  QPointF Origin(size_t device) const;

  TPinView& view_;
  double zoom_ = 1.0;
};

// The last samples of the picked pins.
class TWaveformStrip : public QWidget {
  Q_OBJECT

 public:
  explicit TWaveformStrip(TPinView& view, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TPinView& view_;
};

class TPinsWindow : public QWidget {
  Q_OBJECT

 public:
  explicit TPinsWindow(TPinView& view);
  ~TPinsWindow() override;
  TPackageCanvas* Canvas() const { return canvas_; }
  TWaveformStrip* Strip() const { return strip_; }
  QToolButton* RunButton() const { return run_; }
  QCheckBox* WholeChainBox() const { return wholeChain_; }
  QLabel* RateLabel() const { return rate_; }
  QLabel* StatusLabel() const { return status_; }
  // The line that says which pins the last connection test marked.
  QLabel* FaultsLabel() const { return faults_; }

 private:
  // Shows the view's state: the toggle, the rate, the status line, the drawings, and
  // the timer that runs while the view does.
  void Follow();
  void SaveVcd();

  TPinView& view_;
  TPackageCanvas* canvas_;
  TWaveformStrip* strip_;
  QToolButton* run_;
  QCheckBox* wholeChain_;
  QLabel* rate_;
  QLabel* status_;
  QLabel* faults_;
  QLineEdit* search_;
  QTimer* timer_;
};
