/*
 * Reads a BSDL text into a TBSDLPinMap from a single token list. Tokenize turns the text into
 * upper-cased words, strings and single punctuation characters, TTokens matches fixed word
 * patterns on them, and TPinMapReader::Read runs the steps in a fixed order. The entity, the
 * string generics and the port list are read first, because the PIN_MAP attribute may name its
 * constant through a generic and every pin-map entry looks its port up in the port list. The
 * chosen PIN_MAP_STRING is tokenized again on its own and turned into entries, with PinIndex
 * filled as pins are added. Anything unreadable is recorded in Problems and skipped, so reading
 * never stops early.
 */
#include "bsdl/bsdl_pin_map.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>

#include "platform/text_utils.h"

namespace {

// Far above any package; keeps a corrupt range from filling memory.
constexpr size_t kMaxVectorWidth = 1 << 16;

// ---- tokens -----------------------------------------------------------------------

enum class TKind : uint8_t { Word, String, Punct };

struct TToken {
  TKind Kind;
  std::string Text;  // words and strings upper case; a punctuation character alone
};

bool IsWordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// VHDL as far as BSDL needs it: words (numbers included), strings (ending at their
// quote or the line's end), single punctuation characters; "--" comments dropped.
std::vector<TToken> Tokenize(std::string_view text) {
  std::vector<TToken> tokens;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    // A "--" comment runs to the end of its line; the line break itself is left for the whitespace
    // branch.
    if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
      while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
    } else if (c == '"') {
      size_t end = i + 1;
      while (end < text.size() && text[end] != '"' && text[end] != '\n' && text[end] != '\r') ++end;
      tokens.push_back({TKind::String, text::UpperCase(text.substr(i + 1, end - i - 1))});
      // An unterminated string ends at the line break with no closing quote to skip, so i stops on
      // the break and the next line is read normally.
      i = end < text.size() && text[end] == '"' ? end + 1 : end;
    } else if (IsWordChar(c)) {
      size_t end = i;
      while (end < text.size() && IsWordChar(text[end])) ++end;
      tokens.push_back({TKind::Word, text::UpperCase(text.substr(i, end - i))});
      i = end;
    } else {
      // Whitespace is dropped, so "(0 to 3)" becomes "(", "0", "TO", "3", ")" and ":=" becomes two
      // tokens, ":" then "=".
      if (std::isspace(static_cast<unsigned char>(c)) == 0) tokens.push_back({TKind::Punct, {c}});
      ++i;
    }
  }
  return tokens;
}

class TTokens {
 public:
  explicit TTokens(std::vector<TToken> tokens) : t_(std::move(tokens)) {}
  size_t Size() const { return t_.size(); }
  bool Is(size_t i, TKind kind, std::string_view text = {}) const {
    // An index past the end gives false rather than an error, so patterns can be tried near the
    // end without bounds checks; an empty text accepts any token of that kind.
    return i < t_.size() && t_[i].Kind == kind && (text.empty() || t_[i].Text == text);
  }
  bool Word(size_t i, std::string_view text = {}) const { return Is(i, TKind::Word, text); }
  bool Punct(size_t i, char c) const { return Is(i, TKind::Punct, std::string_view(&c, 1)); }
  const std::string& Text(size_t i) const { return t_[i].Text; }
  // Whether the words and punctuation of `pattern` ("ATTRIBUTE PIN_MAP OF * :") stand
  // from position i on; "*" takes any word.
  bool Match(size_t i, std::initializer_list<std::string_view> pattern) const {
    for (const std::string_view p : pattern) {
      // A one-character non-word pattern is a punctuation token; any other pattern must equal a
      // word exactly, so patterns are written in upper case.
      const bool ok = p == "*"                             ? Word(i)
                      : p.size() == 1 && !IsWordChar(p[0]) ? Punct(i, p[0])
                                                           : Word(i, p);
      if (!ok) return false;
      ++i;
    }
    return true;
  }
  // The position after the ")" that closes the "(" at i, or Size().
  size_t AfterClosing(size_t open) const {
    // Depth counting skips nested parentheses, such as a bit_vector range inside a port list; an
    // unbalanced "(" yields Size(), which callers treat as running to the end.
    int depth = 0;
    for (size_t i = open; i < t_.size(); ++i) {
      if (Punct(i, '(')) ++depth;
      if (Punct(i, ')') && --depth == 0) return i + 1;
    }
    return t_.size();
  }

 private:
  std::vector<TToken> t_;
};

std::optional<int32_t> Number(const TTokens& t, size_t i) {
  // A minus sign is a separate punctuation token, so a negative bound is never read as a number.
  if (!t.Word(i)) return std::nullopt;
  return text::ParseDecimal(t.Text(i));
}

TPortMode ModeOf(const std::string& word) {
  static const std::pair<const char*, TPortMode> kModes[] = {{"IN", TPortMode::In},
                                                             {"OUT", TPortMode::Out},
                                                             {"INOUT", TPortMode::InOut},
                                                             {"BUFFER", TPortMode::Buffer},
                                                             {"LINKAGE", TPortMode::Linkage}};
  for (const auto& [name, mode] : kModes)
    if (word == name) return mode;
  // Any other word gives Unknown, and the port is still kept.
  return TPortMode::Unknown;
}

// ---- the reader -------------------------------------------------------------------

class TPinMapReader {
 public:
  explicit TPinMapReader(std::string_view content) : t_(Tokenize(content)) {}
  TBSDLPinMap Read();

 private:
  void ReadEntity();
  void ReadGenerics();
  void ReadPorts();
  size_t ReadPortClause(size_t i, size_t end);
  std::string PinMapTarget() const;
  // The PIN_MAP_STRING constants, name and joined value, in file order.
  std::vector<std::pair<std::string, std::string>> PinMapStrings() const;
  void ReadPinMapString(const std::string& value);
  void AddMapping(const std::string& port, std::optional<int32_t> index,
                  std::vector<std::string> pins);
  void AddPin(TPinMapEntry& entry, const std::string& pin);
  void FillByPort();

  TTokens t_;
  TBSDLPinMap map_;
  std::vector<std::pair<std::string, std::string>> generics_;
};

void TPinMapReader::ReadEntity() {
  // The bound keeps three tokens in reach; only the first "ENTITY name IS" counts, and Entity
  // stays empty when there is none.
  for (size_t i = 0; i + 2 < t_.Size(); ++i) {
    if (t_.Match(i, {"ENTITY", "*", "IS"})) {
      map_.Entity = t_.Text(i + 1);
      return;
    }
  }
}

void TPinMapReader::ReadGenerics() {
  for (size_t i = 0; i < t_.Size(); ++i) {
    // Only the first GENERIC clause is read. In it each NAME : STRING := "value" becomes a trimmed
    // pair, and generics of other types are passed over.
    if (!t_.Match(i, {"GENERIC", "("})) continue;
    const size_t end = t_.AfterClosing(i + 1);
    for (size_t k = i + 2; k + 5 < end; ++k) {
      if (t_.Match(k, {"*", ":", "STRING", ":", "="}) && t_.Is(k + 5, TKind::String))
        generics_.emplace_back(t_.Text(k), text::Trim(t_.Text(k + 5)));
    }
    return;
  }
}

void TPinMapReader::ReadPorts() {
  for (size_t i = 0; i < t_.Size(); ++i) {
    if (!t_.Match(i, {"PORT", "("})) continue;
    // AfterClosing gives the position after ")", so one is subtracted to stop on the ")" itself;
    // each ReadPortClause call returns a later position, so the loop ends.
    const size_t end = t_.AfterClosing(i + 1) - 1;  // the closing ")"
    for (size_t k = i + 2; k < end;) k = ReadPortClause(k, end);
    return;
  }
}

// One "A, B : inout bit_vector (0 to 3)" clause from i; returns the position after its
// ";" (or `end`).
size_t TPinMapReader::ReadPortClause(size_t i, size_t end) {
  // next is the clause's ";" or end, and every return yields next + 1, so a bad clause costs only
  // itself.
  size_t next = i;
  while (next < end && !t_.Punct(next, ';')) ++next;
  std::vector<std::string> names;
  size_t k = i;
  // Names are words joined by commas, and after the last name k stands on what should be ":"; a
  // comma followed by a non-word leaves k on that token, and the check below rejects the clause.
  for (; k < next && t_.Word(k); k += t_.Punct(k + 1, ',') ? 2 : 1) {
    names.push_back(t_.Text(k));
    if (!t_.Punct(k + 1, ',')) {
      ++k;
      break;
    }
  }
  if (names.empty() || !t_.Punct(k, ':') || !t_.Word(k + 1) || !t_.Word(k + 2)) {
    map_.Problems.push_back("port list: a declaration that is not NAME : MODE TYPE was skipped");
    return next + 1;
  }
  TBSDLPort port;
  port.Mode = ModeOf(t_.Text(k + 1));
  // Any other type is taken as a scalar port. For "(7 downto 0)", r is "(", left is 7, then
  // DOWNTO, then right 0, giving Left 7, Right 0 and width 8.
  if (t_.Text(k + 2) == "BIT_VECTOR") {
    const size_t r = k + 3;
    const auto left = Number(t_, r + 1), right = Number(t_, r + 3);
    if (!t_.Punct(r, '(') || !left || !right ||
        !(t_.Word(r + 2, "TO") || t_.Word(r + 2, "DOWNTO"))) {
      map_.Problems.push_back("port list: the range of " + names.front() + " is not readable");
      return next + 1;
    }
    port.Vector = true;
    port.Left = *left;
    port.Right = *right;
    if (port.Width() > kMaxVectorWidth) {
      map_.Problems.push_back("port list: " + names.front() + " is wider than " +
                              std::to_string(kMaxVectorWidth) + " elements; skipped");
      return next + 1;
    }
  }
  // Each listed name gets its own copy of the same mode and range.
  for (std::string& name : names) {
    port.Name = std::move(name);
    map_.Ports.push_back(port);
  }
  return next + 1;
}

// The name of the PIN_MAP_STRING constant the PIN_MAP attribute selects, directly or
// through a generic's default; empty when the file has no PIN_MAP attribute.
std::string TPinMapReader::PinMapTarget() const {
  // The bound keeps v = i + 7 in reach. The value is a trimmed string, or else a word looked up
  // among the generics' defaults, or that word itself when no generic has its name; only the first
  // PIN_MAP attribute counts.
  for (size_t i = 0; i + 7 < t_.Size(); ++i) {
    if (!t_.Match(i, {"ATTRIBUTE", "PIN_MAP", "OF", "*", ":", "ENTITY", "IS"})) continue;
    const size_t v = i + 7;
    if (t_.Is(v, TKind::String)) return text::Trim(t_.Text(v));
    if (!t_.Word(v)) return {};
    for (const auto& [name, value] : generics_)
      if (name == t_.Text(v)) return value;
    return t_.Text(v);
  }
  return {};
}

std::vector<std::pair<std::string, std::string>> TPinMapReader::PinMapStrings() const {
  std::vector<std::pair<std::string, std::string>> found;
  for (size_t i = 0; i + 5 < t_.Size(); ++i) {
    if (!t_.Match(i, {"CONSTANT", "*", ":", "PIN_MAP_STRING", ":", "="})) continue;
    std::string value;
    size_t k = i + 6;
    while (t_.Is(k, TKind::String)) {
      value += t_.Text(k);
      // Consecutive strings are joined with nothing between them, whether or not an "&" stands
      // between them.
      k += t_.Punct(k + 1, '&') ? 2 : 1;
    }
    found.emplace_back(t_.Text(i + 1), std::move(value));
  }
  return found;
}

void TPinMapReader::AddPin(TPinMapEntry& entry, const std::string& pin) {
  // The pin is recorded under Entries.size(), the index the entry gets once AddMapping pushes it,
  // so each entry must be pushed right after its pins are added.
  const auto [at, fresh] = map_.PinIndex.emplace(pin, map_.Entries.size());
  if (fresh) {
    entry.Pins.push_back(pin);
    return;
  }
  // A duplicate stays with its first holder and is left out of this entry; an index not yet in
  // Entries means the holder is the entry being built, so the same pin was named twice in it.
  const std::string owner =
      at->second < map_.Entries.size() ? map_.Entries[at->second].Name() : entry.Name();
  map_.Problems.push_back("PIN_MAP: pin " + pin + " is named twice (" + owner + ", " +
                          entry.Name() + "); kept for " + owner);
}

void TPinMapReader::AddMapping(const std::string& portName, std::optional<int32_t> index,
                               std::vector<std::string> pins) {
  const TBSDLPort* port = map_.FindPort(portName);
  // An unknown port is reported, but its pins are still mapped, in one entry with Mode Unknown.
  if (port == nullptr) {
    map_.Problems.push_back("PIN_MAP: port " + portName + " is not in the port list");
  } else if (port->Vector && !index && pins.size() != port->Width()) {
    map_.Problems.push_back("PIN_MAP: " + portName + " has " + std::to_string(port->Width()) +
                            " elements but " + std::to_string(pins.size()) + " pins");
  }
  // A vector takes one pin per element, in the order of its declared range; a scalar
  // port (or a named element) takes them all.
  const bool byElement = port != nullptr && port->Vector && !index;
  // Extra pins are dropped and missing elements get no entry. For D (7 downto 0) with pins (P1,
  // ..., P8), e = 0 gives D(7) with P1 and e = 7 gives D(0) with P8.
  const size_t entries = byElement ? std::min(pins.size(), port->Width()) : 1;
  for (size_t e = 0; e < entries; ++e) {
    TPinMapEntry entry;
    entry.Port = portName;
    entry.Index = byElement ? port->IndexAt(e) : index.value_or(-1);
    entry.Mode = port != nullptr ? port->Mode : TPortMode::Unknown;
    if (byElement) {
      AddPin(entry, pins[e]);
    } else {
      for (const std::string& pin : pins) AddPin(entry, pin);
    }
    map_.Entries.push_back(std::move(entry));
  }
}

// "PORT : PIN, VEC : (P1, P2), NAME(3) : PIN, ..."
void TPinMapReader::ReadPinMapString(const std::string& value) {
  const TTokens m(Tokenize(value));
  size_t i = 0;
  while (i < m.Size()) {
    const size_t start = i;
    std::optional<int32_t> index;
    bool ok = m.Word(i);
    std::string port = ok ? m.Text(i) : std::string();
    ++i;
    // An element form "D(3)" consumes "(", "3", ")"; after that, or after a bare name, a ":" must
    // follow.
    if (ok && m.Punct(i, '(') && Number(m, i + 1) && m.Punct(i + 2, ')')) {
      index = Number(m, i + 1);
      i += 3;
    }
    ok = ok && m.Punct(i, ':');
    ++i;
    std::vector<std::string> pins;
    // A parenthesized list takes every word up to its matching ")" and skips the commas; with no
    // closing ")" the loop never runs, the list stays empty and the entry is rejected.
    if (ok && m.Punct(i, '(')) {
      const size_t end = m.AfterClosing(i) - 1;
      for (size_t k = i + 1; k < end && m.Punct(end, ')'); ++k)
        if (m.Word(k)) pins.push_back(m.Text(k));
      i = end + 1;
    } else if (ok && m.Word(i)) {
      pins.push_back(m.Text(i++));
    }
    // An entry counts only if it has pins and is followed by "," or by the end of the value.
    ok = ok && !pins.empty() && (i >= m.Size() || m.Punct(i, ','));
    if (ok) {
      AddMapping(port, index, std::move(pins));
    } else {
      map_.Problems.push_back("PIN_MAP: an entry that is not PORT : PIN or PORT : (PINS) " +
                              std::string(port.empty() ? "" : "at " + port + " ") + "was skipped");
      // Recovery first moves at least one token past the entry's start so the loop always
      // advances, then on to the next ","; the increment below steps over that comma.
      i = std::max(i, start + 1);
      while (i < m.Size() && !m.Punct(i, ',')) ++i;
    }
    ++i;  // the ","
  }
}

void TPinMapReader::FillByPort() {
  // With no PIN_MAP_STRING, each port contributes one pinless entry per element, in port order;
  // PinIndex stays empty, so FindPin finds nothing.
  for (const TBSDLPort& port : map_.Ports) {
    for (size_t e = 0; e < port.Width(); ++e) {
      map_.Entries.push_back({port.Name, port.Vector ? port.IndexAt(e) : -1, {}, port.Mode});
    }
  }
}

TBSDLPinMap TPinMapReader::Read() {
  // Generics must precede PinMapTarget, and ports must precede ReadPinMapString. map_ is moved out
  // at the end, so Read serves one call per reader.
  ReadEntity();
  ReadGenerics();
  ReadPorts();
  const auto strings = PinMapStrings();
  if (strings.empty()) {
    FillByPort();
    return std::move(map_);
  }
  const std::string target = PinMapTarget();
  auto chosen = std::find_if(strings.begin(), strings.end(),
                             [&target](const auto& s) { return s.first == target; });
  // A target that matches no constant, or a missing PIN_MAP attribute, falls back to the first
  // constant in file order; only a named but absent target is reported.
  if (chosen == strings.end()) {
    chosen = strings.begin();
    if (!target.empty())
      map_.Problems.push_back("PIN_MAP names " + target + ", which is no PIN_MAP_STRING; " +
                              chosen->first + " taken");
  }
  map_.Package = chosen->first;
  ReadPinMapString(chosen->second);
  return std::move(map_);
}

}  // namespace

size_t TBSDLPort::Width() const {
  // The difference is taken in 64 bits so bounds at the int32 extremes cannot overflow; for (7
  // downto 0), |0 - 7| + 1 is 8.
  return Vector ? static_cast<size_t>(std::abs(static_cast<int64_t>(Right) - Left)) + 1 : 1;
}

int32_t TBSDLPort::IndexAt(size_t position) const {
  const auto p = static_cast<int32_t>(position);
  // Counts from Left toward Right: position 2 is 5 in (7 downto 0) and 2 in (0 to 7).
  return Left <= Right ? Left + p : Left - p;
}

std::string TPinMapEntry::Name() const {
  return Index < 0 ? Port : Port + "(" + std::to_string(Index) + ")";
}

const TBSDLPort* TBSDLPinMap::FindPort(std::string_view name) const {
  for (const TBSDLPort& p : Ports)
    if (text::SameText(p.Name, name)) return &p;
  return nullptr;
}

const TPinMapEntry* TBSDLPinMap::FindPin(std::string_view pin) const {
  // PinIndex keys are upper case because every pin comes from the upper-casing tokenizer.
  const auto it = PinIndex.find(text::UpperCase(pin));
  return it == PinIndex.end() ? nullptr : &Entries[it->second];
}

std::vector<std::string> TBSDLPinMap::PinNames() const {
  std::vector<std::string> names;
  // AddPin never adds a pin already indexed, so each pin appears once, in entry order.
  for (const TPinMapEntry& e : Entries) names.insert(names.end(), e.Pins.begin(), e.Pins.end());
  return names;
}

TBSDLPinMap ReadBSDLPinMap(std::string_view content) {
  return TPinMapReader(content).Read();
}
