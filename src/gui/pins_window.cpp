/*
 * Draws a TPinView in three parts: a canvas of every board device's package with pins coloured by
 * state, a strip of sampled levels for the picked traces, and a window that ties them to a
 * toolbar, status lines, a legend and a timer. Geometry is kept in pin pitches scaled by the zoom.
 * Devices are stacked top to bottom, so painting, hit testing and size hints each recompute a
 * device's position from the devices above it. User input reaches the view through RunUserAction.
 * The view calls back through OnChanged, and Follow then brings the widgets and the timer in line
 * with it.
 */
#include "gui/pins_window.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <cmath>

#include "app/pin_view.h"
#include "gui/bindings.h"
#include "gui/pinloom_application.h"
#include "gui/qt_text.h"

namespace {

// Pixels per pin pitch at zoom 1, the space around a drawing and above it (its title),
// in pitches.
constexpr double kBasePitch = 14.0;
constexpr double kMargin = 1.0;
constexpr double kTitle = 1.6;
// Pixels per waveform row, and pixels kept at the left of the strip for trace names.
constexpr int kTraceHeight = 18;
constexpr int kTraceLabelWidth = 150;

// A device's vertical slot in pitches: title band, body (at least one pitch, so an empty layout
// still takes room), margin. For a layout 10 pitches high that is 1.6 + 10 + 1 = 12.6 pitches,
// about 176 pixels at zoom 1.
double DeviceHeight(const TDevicePins& device) {
  return kTitle + std::max(device.Layout().Height, 1.0) + kMargin;
}

// A negative cell number means the pin has none, and the empty string drops the line from the
// tooltip.
QString CellText(const char* what, int32_t cell) {
  return cell < 0 ? QString() : QStringLiteral("%1 cell %2\n").arg(what).arg(cell);
}

}  // namespace

namespace {
const QColor kFaultColour(0xB7, 0x1C, 0x1C);  // dark red
}  // namespace

QColor PinColour(TPinState state, bool toggled) {
  // Toggling wins over the state, so a toggling pin is purple whatever its level.
  if (toggled) return QColor(0xAB, 0x47, 0xBC);  // purple
  switch (state) {
    case TPinState::DrivenHigh:
      return QColor(0xD3, 0x2F, 0x2F);  // red
    case TPinState::DrivenLow:
      return QColor(0x15, 0x65, 0xC0);  // blue
    case TPinState::InputHigh:
      return QColor(0xFF, 0x8A, 0x80);  // light red
    case TPinState::InputLow:
      return QColor(0x82, 0xB1, 0xFF);  // light blue
    case TPinState::HighZ:
      return QColor(0xFD, 0xD8, 0x35);  // yellow
    default:
      return QColor(0x9E, 0x9E, 0x9E);  // grey: linkage, power, unknown
  }
}

// ---- The package drawing ---------------------------------------------------------------

TPackageCanvas::TPackageCanvas(TPinView& view, QWidget* parent) : QWidget(parent), view_(view) {
  setMouseTracking(true);
}

double TPackageCanvas::Pitch() const {
  return kBasePitch * zoom_;
}

void TPackageCanvas::SetZoom(double zoom) {
  // The clamp keeps the pitch between 7 and 56 pixels. adjustSize resizes the canvas inside its
  // non-resizable scroll area, so the scroll bars follow the zoom.
  zoom_ = std::clamp(zoom, 0.5, 4.0);
  updateGeometry();
  adjustSize();
  update();
}

QSize TPackageCanvas::sizeHint() const {
  // Width is at least 10 pitches, or the widest layout plus a margin on each side and 8 more
  // pitches. Height is the top margin plus every slot. One device 20 by 10 gives 30 by 13.6
  // pitches, 420 by 190 pixels at zoom 1.
  double width = 10, height = kMargin;
  for (const TDevicePins& device : view_.Board().Devices()) {
    width = std::max(width, device.Layout().Width + 2 * kMargin + 8);
    height += DeviceHeight(device);
  }
  return QSize(static_cast<int>(width * Pitch()), static_cast<int>(height * Pitch()));
}

QPointF TPackageCanvas::Origin(size_t device) const {
  // Sums the slots of the devices above, so the returned y lies just below this device's title
  // band.
  double y = kMargin;
  for (size_t d = 0; d < device; ++d) y += DeviceHeight(view_.Board().Devices()[d]);
  return QPointF(kMargin * Pitch(), (y + kTitle) * Pitch());
}

QPoint TPackageCanvas::PinCentre(size_t device, size_t pin) const {
  const TDevicePins& pins = view_.Board().Devices().at(device);
  // at() throws on an index out of range.
  const TPinPlace& place = pins.Layout().Pins.at(pin);
  const QPointF origin = Origin(device);
  return QPoint(static_cast<int>(std::lround(origin.x() + place.X * Pitch())),
                static_cast<int>(std::lround(origin.y() + place.Y * Pitch())));
}

std::optional<std::pair<size_t, size_t>> TPackageCanvas::PinAt(QPoint point) const {
  // The hit square reaches 0.45 pitch from the centre, a little beyond the 0.4-pitch half-width of
  // the drawn pad. The first match in device order, then pin order, wins.
  const double reach = Pitch() * 0.45;
  for (size_t d = 0; d < view_.Board().Devices().size(); ++d) {
    const TDevicePins& device = view_.Board().Devices()[d];
    for (size_t k = 0; k < device.Layout().Pins.size(); ++k) {
      const QPoint c = PinCentre(d, k);
      if (std::abs(c.x() - point.x()) <= reach && std::abs(c.y() - point.y()) <= reach)
        return std::make_pair(d, k);
    }
  }
  return std::nullopt;
}

QString TPackageCanvas::ToolTip(size_t device, size_t pin) const {
  const TDevicePins& pins = view_.Board().Devices()[device];
  // Pins() is indexed with the same number as Layout().Pins, so both lists must keep the same pin
  // order.
  const TPinInfo& info = pins.Pins()[pin];
  const TPinFault* fault = view_.Fault(device, pin);
  // One line per item: pin and port, each cell the pin has, its function if any, then the state.
  // Toggling, stale and connection-test notes are added only when they apply.
  return QStringLiteral("pin %1: %2\n").arg(ToQt(info.Pin), ToQt(info.Port)) +
         CellText("input", info.Cells.Input) + CellText("output", info.Cells.Output) +
         CellText("control", info.Cells.Control) +
         (info.Function.empty() ? QString() : ToQt(info.Function) + "\n") +
         ToQt(PinStateText(pins.State(pin))) +
         (pins.Toggled(pin) ? QStringLiteral(", toggling") : QString()) +
         (pins.Stale() ? QStringLiteral(" (stale)") : QString()) +
         (fault ? QStringLiteral("\nconnection test: %1 (net %2)\n%3")
                      .arg(ToQt(fault->Text), ToQt(fault->Net), ToQt(fault->Findings))
                : QString());
}

namespace {

// A pin of a failing net: a cross over its pad, white under dark, readable on every
// state's colour and without telling colours apart.
void DrawFaultCross(QPainter& painter, const QRectF& pad) {
  const QRectF r = pad.adjusted(-1, -1, 1, 1);
  for (const QPen& pen : {QPen(Qt::white, 4), QPen(kFaultColour, 2)}) {
    painter.setPen(pen);
    painter.drawLine(r.topLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomLeft());
  }
}

}  // namespace

void TPackageCanvas::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(rect(), palette().base());
  const double p = Pitch();
  for (size_t d = 0; d < view_.Board().Devices().size(); ++d) {
    const TDevicePins& device = view_.Board().Devices()[d];
    const TPackageLayout& layout = device.Layout();
    const QPointF origin = Origin(d);
    painter.setPen(palette().text().color());
    // The title sits half a pitch above the origin, inside the title band.
    painter.drawText(QPointF(origin.x(), origin.y() - 0.5 * p),
                     ToQt(device.Name() + (device.Package().empty() ? "" : " " + device.Package()) +
                          (device.Stale() ? "  (stale)" : "")));
    // Only quad and dual packages get a body. It is inset one pitch from every layout edge, so a
    // 20-pitch-wide layout has an 18-pitch body with the pins around it.
    if (layout.Kind == TPackageKind::Quad || layout.Kind == TPackageKind::Dual) {
      painter.setPen(QPen(Qt::darkGray, 1));
      painter.setBrush(QColor(0x42, 0x42, 0x42));
      painter.drawRect(
          QRectF(origin.x() + p, origin.y() + p, (layout.Width - 2) * p, (layout.Height - 2) * p));
    }
    const bool stale = device.Stale();
    for (size_t k = 0; k < layout.Pins.size(); ++k) {
      const QPoint c = PinCentre(d, k);
      QColor colour = PinColour(device.State(k), device.Toggled(k));
      // A stale reading is drawn 40% lighter.
      if (stale) colour = colour.lighter(140);
      painter.setBrush(colour);
      // Pins the view highlights, as a search does, get a thick yellow outline instead of the thin
      // black one.
      painter.setPen(view_.Highlighted(d, k) ? QPen(QColor(0xFF, 0xD6, 0x00), 3)
                                             : QPen(Qt::black, 1));
      const QRectF pad(c.x() - 0.4 * p, c.y() - 0.4 * p, 0.8 * p, 0.8 * p);
      if (layout.Kind == TPackageKind::Grid) {
        painter.drawEllipse(pad);
      } else {
        painter.drawRect(pad);
      }
      if (view_.Fault(d, k)) DrawFaultCross(painter, pad);
      // List layouts have no body, so each pad is labelled with its pin name to the right.
      if (layout.Kind == TPackageKind::List) {
        painter.setPen(palette().text().color());
        painter.drawText(QPointF(c.x() + 0.8 * p, c.y() + 0.35 * p), ToQt(device.Pins()[k].Pin));
      }
    }
    // Pin 1 (ball A1): a dot on the body beside it.
    if (const TPinPlace* first = layout.Find(layout.FirstPin)) {
      painter.setBrush(Qt::white);
      painter.setPen(Qt::NoPen);
      // The dot goes one pitch from pin 1 toward the body: a left-side pin at X 0 gets a dot at X
      // 1, and a bottom-side pin moves up one pitch.
      const double dx = first->Side == TPinSide::Left    ? 1.0
                        : first->Side == TPinSide::Right ? -1.0
                                                         : 0.0;
      const double dy = first->Side == TPinSide::Top      ? 1.0
                        : first->Side == TPinSide::Bottom ? -1.0
                                                          : 0.0;
      const QPointF dot(origin.x() + (first->X + dx) * p, origin.y() + (first->Y + dy) * p);
      if (layout.Kind != TPackageKind::List) painter.drawEllipse(dot, 0.2 * p, 0.2 * p);
    }
    // A red frame half a pitch outside the layout marks a stale device.
    if (stale) {
      painter.setPen(QPen(Qt::red, 2));
      painter.setBrush(Qt::NoBrush);
      painter.drawRect(QRectF(origin.x() - 0.5 * p, origin.y() - 0.5 * p, (layout.Width + 1) * p,
                              (layout.Height + 1) * p));
    }
  }
}

void TPackageCanvas::mousePressEvent(QMouseEvent* event) {
  // Presses away from any pin are ignored. The left button goes to Click, the right to Pick, and
  // any other button does nothing.
  const auto pin = PinAt(event->position().toPoint());
  if (!pin) return;
  if (event->button() == Qt::LeftButton) {
    RunUserAction([&] { view_.Click(pin->first, pin->second); });
  } else if (event->button() == Qt::RightButton) {
    RunUserAction([&] { view_.Pick(pin->first, pin->second); });
  }
}

bool TPackageCanvas::event(QEvent* event) {
  // The tooltip is worked out per pin here. Returning true consumes the event even when it hides
  // the tip, so no widget-wide tooltip shows.
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    if (const auto pin = PinAt(help->pos())) {
      QToolTip::showText(help->globalPos(), ToolTip(pin->first, pin->second), this);
    } else {
      QToolTip::hideText();
    }
    return true;
  }
  return QWidget::event(event);
}

// ---- The waveform strip ----------------------------------------------------------------

TWaveformStrip::TWaveformStrip(TPinView& view, QWidget* parent) : QWidget(parent), view_(view) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize TWaveformStrip::sizeHint() const {
  // At least one row is kept so the hint text has room when no trace is picked.
  const int traces = static_cast<int>(std::max<size_t>(view_.Traces().size(), 1));
  return QSize(400, traces * kTraceHeight + 4);
}

void TWaveformStrip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(0x21, 0x21, 0x21));
  if (view_.Traces().empty()) {
    painter.setPen(Qt::lightGray);
    painter.drawText(rect().adjusted(6, 0, 0, 0), Qt::AlignVCenter,
                     tr("Right-click a pin to show its waveform here"));
    return;
  }
  const auto& history = view_.History();
  // Horizontal pixels per sample, so that kHistory samples fill the width left of the labels. A
  // 550-pixel strip shares 400 pixels among them.
  const double step =
      static_cast<double>(width() - kTraceLabelWidth) / static_cast<double>(TPinView::kHistory);
  for (size_t t = 0; t < view_.Traces().size(); ++t) {
    const int top = 2 + static_cast<int>(t) * kTraceHeight;
    // Rows are kTraceHeight apart. The first row (top 2) has high at 5, low at 16 and middle at
    // 10.
    const int high = top + 3, low = top + kTraceHeight - 4, middle = (high + low) / 2;
    painter.setPen(Qt::white);
    painter.drawText(QRect(4, top, kTraceLabelWidth - 8, kTraceHeight), Qt::AlignVCenter,
                     ToQt(view_.Traces()[t].Name));
    for (size_t s = 0; s < history.size(); ++s) {
      // Levels holds one character per trace in trace order. Only '1' and '0' reach the high and
      // low lines. 'z' is yellow, 'x' grey, and anything else is drawn in the middle in green.
      const char level = history[s].Levels[t];
      const double x0 = kTraceLabelWidth + static_cast<double>(s) * step;
      const double x1 = x0 + step;
      const int y = level == '1' ? high : level == '0' ? low : middle;
      painter.setPen(QPen(level == 'z'   ? QColor(0xFD, 0xD8, 0x35)
                          : level == 'x' ? Qt::gray
                                         : QColor(0x66, 0xBB, 0x6A),
                          2));
      painter.drawLine(QPointF(x0, y), QPointF(x1, y));
      // A vertical edge is drawn at the sample boundary wherever the level changes.
      if (s > 0 && history[s - 1].Levels[t] != level)
        painter.drawLine(QPointF(x0, high), QPointF(x0, low));
    }
  }
}

// ---- The window ------------------------------------------------------------------------

TPinsWindow::TPinsWindow(TPinView& view) : QWidget(nullptr), view_(view) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(6, 6, 6, 6);

  auto* bar = new QHBoxLayout();
  run_ = new QToolButton(this);
  run_->setText(tr("Run"));
  run_->setCheckable(true);
  run_->setToolTip(tr("Sample the pins over and over (EXTEST: repeat the data scan)"));
  connect(run_, &QToolButton::toggled,
          [this](bool on) { RunUserAction([&] { view_.SetRunning(on); }); });
  bar->addWidget(run_);
  wholeChain_ = new QCheckBox(tr("Whole chain"), this);
  wholeChain_->setToolTip(tr("Every device of the chain that has a BSDL file"));
  connect(wholeChain_, &QCheckBox::toggled,
          [this](bool on) { RunUserAction([&] { view_.SetWholeChain(on); }); });
  bar->addWidget(wholeChain_);
  rate_ = new QLabel(this);
  rate_->setMinimumWidth(130);
  bar->addWidget(rate_);
  search_ = new QLineEdit(this);
  search_->setPlaceholderText(tr("search pins (* ?)"));
  search_->setClearButtonEnabled(true);
  connect(search_, &QLineEdit::textChanged,
          [this](const QString& text) { RunUserAction([&] { view_.Search(FromQt(text)); }); });
  bar->addWidget(search_, 1);
  for (const auto& [label, factor] :
       {std::pair{QStringLiteral("-"), 1 / 1.25}, std::pair{QStringLiteral("+"), 1.25}}) {
    auto* zoom = new QToolButton(this);
    zoom->setText(label);
    zoom->setToolTip(tr("Zoom"));
    connect(zoom, &QToolButton::clicked,
            [this, factor = factor] { canvas_->SetZoom(canvas_->Zoom() * factor); });
    bar->addWidget(zoom);
  }
  column->addLayout(bar);

  status_ = new QLabel(this);
  status_->setWordWrap(true);
  column->addWidget(status_);
  faults_ = new QLabel(this);
  faults_->setObjectName(QStringLiteral("PinFaults"));
  faults_->setWordWrap(true);
  faults_->setStyleSheet(QStringLiteral("color: %1").arg(kFaultColour.name()));
  column->addWidget(faults_);

  canvas_ = new TPackageCanvas(view_, this);
  auto* scroll = new QScrollArea(this);
  scroll->setWidget(canvas_);
  // Not resizable, so the canvas keeps its size hint and the area scrolls instead of squeezing the
  // drawing.
  scroll->setWidgetResizable(false);
  column->addWidget(scroll, 1);

  auto* legend = new QLabel(this);
  QString text;
  // Swatches use PinColour with the same arguments the drawing uses, so the legend matches the
  // pins. "toggling" passes toggled as true.
  for (const auto& [state, toggled, name] :
       {std::tuple{TPinState::InputHigh, false, "input high"},
        std::tuple{TPinState::InputLow, false, "input low"},
        std::tuple{TPinState::DrivenHigh, false, "driven high"},
        std::tuple{TPinState::DrivenLow, false, "driven low"},
        std::tuple{TPinState::HighZ, false, "Z"}, std::tuple{TPinState::Unknown, true, "toggling"},
        std::tuple{TPinState::Linkage, false, "linkage/power"}}) {
    text += QStringLiteral("<span style='color:%1'>&#9632;</span> %2 &nbsp; ")
                .arg(PinColour(state, toggled).name(), QString::fromLatin1(name));
  }
  text += QStringLiteral("<span style='color:%1'>&#10005;</span> connection test fault")
              .arg(kFaultColour.name());
  legend->setText(text);
  column->addWidget(legend);

  strip_ = new TWaveformStrip(view_, this);
  column->addWidget(strip_);
  auto* save = new QPushButton(tr("Save as VCD"), this);
  connect(save, &QPushButton::clicked, [this] { SaveVcd(); });
  auto* bottom = new QHBoxLayout();
  bottom->addStretch(1);
  bottom->addWidget(save);
  column->addLayout(bottom);

  timer_ = new QTimer(this);
  // A zero interval fires on every pass of the event loop, so the scan rate is set by how long
  // each Tick takes.
  timer_->setInterval(0);
  connect(timer_, &QTimer::timeout, [this] { RunUserAction([&] { view_.Tick(); }); });
  // Set before the first Follow. The destructor clears it so the view never calls into a destroyed
  // window.
  view_.OnChanged = [this] { Follow(); };
  Follow();
}

TPinsWindow::~TPinsWindow() {
  view_.OnChanged = nullptr;
}

void TPinsWindow::Follow() {
  {
    // Blocking signals keeps setChecked from emitting toggled, which would call SetRunning back
    // into the view.
    const QSignalBlocker block(run_);
    run_->setChecked(view_.Running());
  }
  {
    const QSignalBlocker block(wholeChain_);
    wholeChain_->setChecked(view_.WholeChain());
  }
  // The timer changes only on a mismatch, because start on an active timer would restart it.
  if (view_.Running() != timer_->isActive()) {
    if (view_.Running()) {
      timer_->start();
    } else {
      timer_->stop();
    }
  }
  rate_->setText(view_.Running() ? tr("%1 samples/s").arg(view_.SamplesPerSecond(), 0, 'f', 0)
                                 : tr("%1 samples").arg(view_.Samples()));
  status_->setText(ToQt(view_.StatusText()));
  status_->setStyleSheet(view_.StatusIsError() ? QStringLiteral("color: red")
                                               : QStringLiteral("color: #c06000"));
  status_->setVisible(!view_.StatusText().empty());
  faults_->setText(ToQt(view_.FaultSummary()));
  faults_->setVisible(!view_.FaultSummary().empty());
  // The board's devices or layouts may have changed, so the canvas takes its new size hint.
  canvas_->adjustSize();
  canvas_->update();
  strip_->updateGeometry();
  strip_->update();
}

void TPinsWindow::SaveVcd() {
  RunUserAction([&] { view_.SaveVcdClick(); });
}
