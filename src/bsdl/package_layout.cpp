/*
 * Places a package's pins from their names, given in PIN_MAP order. When every name is a plain
 * number, the package is drawn numbered, as a dual row or a four-sided quad chosen from the
 * package name and pin count. When every name is one or two letters and a column, it is drawn as a
 * ball grid; anything else becomes a single list column. Each TPinPlace holds a pin's position
 * inside the Width by Height outline.
 */
#include "bsdl/package_layout.h"

#include <algorithm>
#include <optional>

#include "platform/text_utils.h"

namespace {

// Letters that JEDEC ball rows leave out (they read like digits or other letters).
constexpr std::string_view kSkippedRowLetters = "IOQSXZ";
// Numeric names above this are not pin numbers, so such a package is not drawn numbered.
constexpr int32_t kMaxPinNumber = 100000;

struct TBall {
  std::string Row;
  int32_t Column = 0;
};

bool IsUpper(char c) {
  return c >= 'A' && c <= 'Z';
}

// "AA10" -> AA, 10; nothing when the name is not one or two letters and a number.
std::optional<TBall> BallOf(std::string_view name) {
  const std::string upper = text::UpperCase(name);
  size_t letters = 0;
  while (letters < upper.size() && IsUpper(upper[letters])) ++letters;
  const auto column = text::ParseDecimal(std::string_view(upper).substr(letters));
  // Columns 1 to 999 are accepted, and no letters or more than two letters reject the name; "AA10"
  // gives row AA, column 10.
  if (letters == 0 || letters > 2 || !column || *column < 1 || *column > 999) return std::nullopt;
  // A sign after the letters is refused, so "A+1" is no ball.
  if (upper[letters] == '+' || upper[letters] == '-') return std::nullopt;
  return TBall{upper.substr(0, letters), *column};
}

std::optional<int32_t> PinNumber(std::string_view name) {
  // A name with a leading sign is refused outright, and only 1 to kMaxPinNumber counts.
  if (name.empty() || name[0] == '+' || name[0] == '-') return std::nullopt;
  const auto n = text::ParseDecimal(name);
  if (!n || *n < 1 || *n > kMaxPinNumber) return std::nullopt;
  return n;
}

// ---- grid -------------------------------------------------------------------------

// The row letters in order: A ... Z less the skipped ones (unless the package uses
// them), then the same letters doubled, AA, AB, ...
class TRowSequence {
 public:
  explicit TRowSequence(const std::vector<TBall>& balls) {
    for (char c = 'A'; c <= 'Z'; ++c) {
      const bool used = std::any_of(balls.begin(), balls.end(), [c](const TBall& b) {
        return b.Row.find(c) != std::string::npos;
      });
      if (used || kSkippedRowLetters.find(c) == std::string_view::npos) letters_ += c;
    }
  }
  size_t Ordinal(const std::string& row) const {
    const size_t n = letters_.size();
    if (row.size() == 1) return letters_.find(row[0]);
    // Two-letter rows follow every single letter. With 20 letters, "AA" is 20 + 0 * 20 + 0 = 20
    // and "AB" is 21, and Label inverts this, so Label(21) is "AB".
    return n + letters_.find(row[0]) * n + letters_.find(row[1]);
  }
  std::string Label(size_t ordinal) const {
    const size_t n = letters_.size();
    if (ordinal < n) return {letters_[ordinal]};
    ordinal -= n;
    return {letters_[ordinal / n], letters_[ordinal % n]};
  }

 private:
  std::string letters_;
};

TPackageLayout GridLayout(const std::vector<std::string>& pins, const std::vector<TBall>& balls) {
  const TRowSequence rows(balls);
  TPackageLayout layout;
  layout.Kind = TPackageKind::Grid;
  size_t lastRow = 0;
  int32_t columns = 0;
  for (const TBall& b : balls) {
    lastRow = std::max(lastRow, rows.Ordinal(b.Row));
    columns = std::max(columns, b.Column);
  }
  // Every row label from the first through the last used one is listed, including rows with no
  // balls.
  for (size_t r = 0; r <= lastRow; ++r) layout.Rows.push_back(rows.Label(r));
  layout.PinsPerSide = columns;
  layout.Width = columns;
  layout.Height = static_cast<double>(lastRow + 1);
  const TBall* first = nullptr;
  for (size_t i = 0; i < pins.size(); ++i) {
    const TBall& b = balls[i];
    // balls[i] belongs to pins[i]. A ball's centre lies half a unit before its column number and
    // half a unit after its row's ordinal, so A1 is at (0.5, 0.5).
    layout.Pins.push_back({pins[i], b.Column - 0.5, rows.Ordinal(b.Row) + 0.5, TPinSide::None});
    // The first pin is the ball in the lowest row, leftmost within that row.
    if (first == nullptr || rows.Ordinal(b.Row) < rows.Ordinal(first->Row) ||
        (b.Row == first->Row && b.Column < first->Column)) {
      first = &b;
      layout.FirstPin = pins[i];
    }
  }
  return layout;
}

// ---- quad and dual ----------------------------------------------------------------

enum class TNumberedKind { Quad, QuadFromMiddle, Dual, Unknown };

TNumberedKind KindOfPackage(std::string_view name) {
  const std::string n = text::UpperCase(name);
  auto has = [&n](std::initializer_list<const char*> parts) {
    return std::any_of(parts.begin(), parts.end(),
                       [&n](const char* p) { return n.find(p) != std::string::npos; });
  };
  // The tests run in this order, so LCC wins over QFP, and the "SO" prefix counts only after the
  // other names fail.
  if (has({"PLCC", "LCC"})) return TNumberedKind::QuadFromMiddle;
  if (has({"QFP", "QFN"})) return TNumberedKind::Quad;
  if (has({"DIP", "SOP", "SOIC", "SON", "DFN"}) || n.rfind("SO", 0) == 0)
    return TNumberedKind::Dual;
  return TNumberedKind::Unknown;
}

// The number the package name ends in (LQFP100 -> 100), 0 when none.
int32_t PinCountOfName(std::string_view name) {
  size_t start = name.size();
  while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9') --start;
  const auto n = text::ParseDecimal(name.substr(start));
  // "LQFP100" gives 100, and a number above kMaxPinNumber gives 0.
  return n && *n <= kMaxPinNumber ? *n : 0;
}

int32_t RoundUp(int32_t value, int32_t step) {
  // RoundUp(10, 4) is 12.
  return (value + step - 1) / step * step;
}

TPinPlace QuadPlace(const std::string& pin, int32_t slot, int32_t perSide) {
  const int32_t i = slot % perSide;
  const double n = perSide;
  // Slots run down the left side, rightwards along the bottom, up the right and leftwards along
  // the top. With perSide 25, slot 0 is (0, 1), slot 25 is (1, 26), slot 50 is (26, 25) and slot
  // 75 is (25, 0).
  switch (slot / perSide) {
    case 0:
      return {pin, 0, 1.0 + i, TPinSide::Left};
    case 1:
      return {pin, 1.0 + i, n + 1, TPinSide::Bottom};
    case 2:
      return {pin, n + 1, n - i, TPinSide::Right};
    default:
      return {pin, n - i, 0, TPinSide::Top};
  }
}

TPackageLayout NumberedLayout(const std::vector<std::string>& pins,
                              const std::vector<int32_t>& numbers, std::string_view packageName) {
  const int32_t highest = *std::max_element(numbers.begin(), numbers.end());
  const int32_t named = PinCountOfName(packageName);
  // The count is the larger of the highest pin number and the name's number, so a map listing only
  // some pins still gets the full outline.
  int32_t count = std::max(highest, named);
  TNumberedKind kind = KindOfPackage(packageName);
  if (kind == TNumberedKind::Unknown)
    kind = count >= 32 && count % 4 == 0 ? TNumberedKind::Quad : TNumberedKind::Dual;

  TPackageLayout layout;
  if (kind == TNumberedKind::Dual) {
    count = RoundUp(count, 2);
    const int32_t perRow = count / 2;
    layout.Kind = TPackageKind::Dual;
    layout.PinsPerSide = perRow;
    layout.Width = 4;
    layout.Height = perRow + 1;
    for (size_t i = 0; i < pins.size(); ++i) {
      const int32_t p = numbers[i];
      // Dual pins run down the left column and back up the right; for 8 pins, pin 4 is at (0, 4)
      // and pin 5 at (3, 4).
      layout.Pins.push_back(p <= perRow ? TPinPlace{pins[i], 0, 0.0 + p, TPinSide::Left}
                                        : TPinPlace{pins[i], 3, count - p + 1.0, TPinSide::Right});
    }
  } else {
    count = RoundUp(count, 4);
    const int32_t perSide = count / 4;
    // A PLCC counts from the middle of its top side.
    const int32_t offset = kind == TNumberedKind::QuadFromMiddle ? 3 * perSide + perSide / 2 : 0;
    layout.Kind = TPackageKind::Quad;
    layout.PinsPerSide = perSide;
    layout.Width = layout.Height = perSide + 2;
    for (size_t i = 0; i < pins.size(); ++i)
      layout.Pins.push_back(QuadPlace(pins[i], (numbers[i] - 1 + offset) % count, perSide));
  }
  // FirstPin stays empty when no pin is numbered 1.
  const auto one = std::find(numbers.begin(), numbers.end(), 1);
  if (one != numbers.end()) layout.FirstPin = pins[static_cast<size_t>(one - numbers.begin())];
  return layout;
}

TPackageLayout ListLayout(const std::vector<std::string>& pins) {
  TPackageLayout layout;
  layout.Kind = TPackageKind::List;
  layout.PinsPerSide = static_cast<int32_t>(pins.size());
  layout.Width = 1;
  layout.Height = static_cast<double>(pins.size());
  for (size_t i = 0; i < pins.size(); ++i)
    layout.Pins.push_back({pins[i], 0.5, i + 0.5, TPinSide::None});
  return layout;
}

}  // namespace

const TPinPlace* TPackageLayout::Find(std::string_view pin) const {
  for (const TPinPlace& p : Pins)
    if (text::SameText(p.Pin, pin)) return &p;
  return nullptr;
}

TPackageLayout LayoutPackage(const std::vector<std::string>& pins, std::string_view packageName) {
  // An empty map gets an empty list layout, which also keeps NumberedLayout from taking the
  // maximum of no numbers.
  if (pins.empty()) return ListLayout(pins);
  std::vector<int32_t> numbers;
  for (const std::string& pin : pins) {
    const auto n = PinNumber(pin);
    // The first non-numeric name stops the scan, leaving the sizes unequal, so a mixed map goes on
    // to the ball test.
    if (!n) break;
    numbers.push_back(*n);
  }
  if (numbers.size() == pins.size()) return NumberedLayout(pins, numbers, packageName);
  std::vector<TBall> balls;
  for (const std::string& pin : pins) {
    const auto b = BallOf(pin);
    // A single name that is not a ball turns the whole package into a list.
    if (!b) return ListLayout(pins);
    balls.push_back(*b);
  }
  return GridLayout(pins, balls);
}
