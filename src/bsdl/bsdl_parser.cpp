#include "bsdl/bsdl_parser.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

#include "bsdl/bsdl_parser_detail.h"
#include "log/uProtocolWindow.h"
#include "platform/pinloom_error.h"
#include "platform/text_utils.h"

namespace bsdl_detail {

namespace {

// Each byte as the preparation turns it: a-z to A-Z, tab to space.
constexpr std::array<char, 256> kPrepared = [] {
  std::array<char, 256> table{};
  for (int c = 0; c < 256; ++c) {
    char out = static_cast<char>(c);
    if (c >= 'a' && c <= 'z') out = static_cast<char>(c - 'a' + 'A');
    if (c == '\t') out = ' ';
    table[static_cast<size_t>(c)] = out;
  }
  return table;
}();

// Each byte of an entry as the split sees it: a byte that is copied as it is prepared
// (below 256), or one of the four characters that the rewrites act on (tab is a space).
enum : uint16_t { kClose = 256, kComma, kSpace, kOpen };
constexpr std::array<uint16_t, 256> kEntryByte = [] {
  std::array<uint16_t, 256> table{};
  for (int c = 0; c < 256; ++c)
    table[static_cast<size_t>(c)] = static_cast<unsigned char>(kPrepared[static_cast<size_t>(c)]);
  table[')'] = kClose;
  table[','] = kComma;
  table[' '] = kSpace;
  table['\t'] = kSpace;
  table['('] = kOpen;
  return table;
}();

}  // namespace

void PrepareLine(const char* in, size_t n, char* out) {
  // Eight bytes at a time, each byte on its own (no carry crosses a byte): a byte
  // below 128 is a lower-case letter when adding 0x80 - 'a' to it sets its top bit and
  // adding 0x7F - 'z' does not; a tab is the byte that XOR '\t' leaves zero.
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kTop = kOnes * 0x80;
  constexpr uint64_t kLow = kOnes * 0x7F;
  size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    uint64_t x = 0;
    std::memcpy(&x, in + k, 8);
    const uint64_t low = x & kLow;
    const uint64_t fromA = (low + kOnes * (0x80 - 'a')) & kTop;
    const uint64_t pastZ = (low + kOnes * (0x7F - 'z')) & kTop;
    const uint64_t lower = fromA & ~pastZ & ~x;
    const uint64_t t = x ^ (kOnes * '\t');
    const uint64_t tab = ~(((t & kLow) + kLow) | t) & kTop;
    x ^= (lower >> 2) | (tab >> 7) * ('\t' ^ ' ');
    std::memcpy(out + k, &x, 8);
  }
  for (; k < n; ++k) out[k] = kPrepared[static_cast<unsigned char>(in[k])];
}

void SplitBoundaryEntry(std::string_view entry, std::string& buffer, TEntryFields& fields) {
  // One pass does the four rewrites in their order: removing ")," then ")" drops every
  // ")" and every "," right after a ")"; on what is left, a space before "(" becomes ","
  // (the "(" goes with it) and every other space is dropped. Each comma ends a field,
  // which is noted the moment the comma is written. The entry is prepared on the way.
  if (buffer.size() < entry.size() + 1) buffer.resize(entry.size() + 1);
  char* out = buffer.data();
  const char* fieldStart = out;
  size_t count = 0;
  auto comma = [&] {
    if (count < fields.size())
      fields[count++] = std::string_view(fieldStart, static_cast<size_t>(out - fieldStart));
    *out++ = ',';
    fieldStart = out;
  };
  // Where out stood after the last space; a "(" follows a space (the dropped characters
  // in between do not count) when nothing was written since.
  const char* afterSpace = nullptr;
  const char* const end = entry.data() + entry.size();
  // Whether the byte after p is of that kind. Vendor files write "n (" and ", ", whose
  // second byte is taken with the first: fewer rounds, fewer branches to guess.
  auto nextIs = [end](const char* p, uint16_t kind) {
    return p + 1 != end && kEntryByte[static_cast<unsigned char>(p[1])] == kind;
  };
  for (const char* p = entry.data(); p != end; ++p) {
    const uint16_t b = kEntryByte[static_cast<unsigned char>(*p)];
    if (b < kClose) {
      *out++ = static_cast<char>(b);
    } else if (b == kClose) {
      if (nextIs(p, kComma)) ++p;  // "),"
    } else if (b == kSpace) {
      afterSpace = out;
      if (nextIs(p, kOpen)) {  // "n (" before the cell
        ++p;
        comma();
      }
    } else if (b == kOpen && afterSpace != out) {
      *out++ = '(';
    } else {  // a "," or a "(" after a space
      comma();
      if (nextIs(p, kSpace)) {  // ", " between fields
        ++p;
        afterSpace = out;
      }
    }
  }
  comma();
  for (size_t f = count; f < fields.size(); ++f) fields[f] = {};
}

std::optional<double> ParseReal(std::string_view s) {
  size_t i = 0;
  auto digitsFrom = [&s](size_t k) {
    size_t n = 0;
    while (k + n < s.size() && s[k + n] >= '0' && s[k + n] <= '9') ++n;
    return n;
  };
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const size_t intDigits = digitsFrom(i);
  i += intDigits;
  size_t fracDigits = 0;
  if (i < s.size() && s[i] == '.') {
    fracDigits = digitsFrom(i + 1);
    i += 1 + fracDigits;
  }
  if (intDigits + fracDigits == 0) return std::nullopt;
  if (i < s.size() && s[i] == 'E') {
    size_t k = i + 1;
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
    const size_t expDigits = digitsFrom(k);
    if (expDigits == 0) return std::nullopt;
    i = k + expDigits;
  }
  if (i != s.size()) return std::nullopt;

  // from_chars takes no leading "+"; it is locale-independent, unlike strtod.
  std::string_view body = s[0] == '+' ? s.substr(1) : s;
  double value = 0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (ec != std::errc() || end != body.data() + body.size()) return std::nullopt;
  return value;
}

std::optional<long long> TckFrequency(std::string_view number) {
  double frequency = 0;
  const size_t e = number.find('E');
  if (e == std::string_view::npos) {
    const auto value = ParseReal(number);
    if (!value) return std::nullopt;
    frequency = *value;
  } else {
    const auto mantissa = ParseReal(number.substr(0, e));
    const auto exponent = ParseReal(number.substr(e + 1));
    if (!mantissa || !exponent) return std::nullopt;
    frequency = *mantissa * std::pow(10.0, *exponent);
  }
  // Round to nearest, ties to even (the default floating-point rounding mode).
  const double rounded = std::nearbyint(frequency);
  if (!std::isfinite(rounded) || rounded < -9223372036854775808.0 ||
      rounded >= 9223372036854775808.0) {
    return std::nullopt;
  }
  return static_cast<long long>(rounded);
}

}  // namespace bsdl_detail

namespace {

using bsdl_detail::TEntryFields;

// A BOUNDARY_LENGTH beyond this is taken for a broken file rather than a device: the
// largest devices have some ten thousand cells, and every length line costs a resize.
constexpr int32_t kMaxBoundaryLength = 65536;
constexpr long long kDefaultTck = 1000000;

// Index of the first `c` at or after `from`, the text's length when there is none.
size_t Find(std::string_view text, char c, size_t from) {
  const size_t at = text.find(c, from);
  return at == std::string_view::npos ? text.size() : at;
}

bool Has(std::string_view text, std::string_view what) {
  return text.find(what) != std::string_view::npos;
}

// The characters after the first `a` (from the start when there is none) and before the
// first `b`; empty when there is no `b` or it does not come after the `a`.
std::string_view Between(std::string_view s, char a, char b) {
  const size_t pa = s.find(a);
  const size_t pb = s.find(b);
  const size_t start = pa == std::string_view::npos ? 0 : pa + 1;
  if (pb == std::string_view::npos || pb < start) return {};
  return s.substr(start, pb - start);
}

// The characters after the first `from` (from the start when there is none) up to, but
// not including, the last character of the line.
std::string_view AfterUpToLast(std::string_view line, size_t from) {
  const size_t start = from == std::string_view::npos ? 0 : from;
  if (line.empty() || start >= line.size() - 1) return {};
  return line.substr(start, line.size() - 1 - start);
}

std::string Without(std::string_view s, std::string_view chars) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (chars.find(c) == std::string_view::npos) out.push_back(c);
  }
  return out;
}

// Any text DecimalOrThrow takes; kept out of line so that the common case inlines.
[[gnu::noinline]] int32_t AnyDecimalOrThrow(std::string_view s) {
  if (auto v = text::ParseDecimal(s)) return *v;
  throw EPinloomError("'" + std::string(s) + "' is not a valid integer value");
}

inline int32_t DecimalOrThrow(std::string_view s) {
  // Fast path for the common case, up to nine plain digits (no overflow possible).
  if (!s.empty() && s.size() <= 9) {
    int32_t value = 0;
    size_t k = 0;
    for (; k < s.size() && s[k] >= '0' && s[k] <= '9'; ++k) value = value * 10 + (s[k] - '0');
    if (k == s.size()) return value;
  }
  return AnyDecimalOrThrow(s);
}

// The boundary register while the file is read. A BOUNDARY_LENGTH resizes it and keeps
// the cells that fit. The storage only grows and a cut clears only the cells described
// beyond it, each once per description, so a file that changes the length on every
// line costs no more than one that states it once.
class TCellTable {
 public:
  explicit TCellTable(std::vector<TBScan_Cell>& cells) : cells_(cells) {}

  void Clear() {
    cells_.clear();
    described_.clear();
    describedAscending_.clear();
    describedHeap_.clear();
    length_ = 0;
  }

  size_t Length() const { return length_; }

  void Resize(size_t length) {
    while (!describedAscending_.empty() && describedAscending_.back() >= length) {
      Forget(describedAscending_.back());
      describedAscending_.pop_back();
    }
    while (!describedHeap_.empty() && describedHeap_.front() >= length) {
      std::pop_heap(describedHeap_.begin(), describedHeap_.end());
      Forget(describedHeap_.back());
      describedHeap_.pop_back();
    }
    if (length > cells_.size()) {
      cells_.resize(length);
      described_.resize(length);
    }
    length_ = length;
  }

  // Stores the entry as cell k (below Length()); true when an entry described it already
  // (the later one is kept).
  bool Describe(size_t k, const TEntryFields& f) {
    const bool again = described_[k];
    if (!again) {
      described_[k] = true;
      Remember(k);
    }
    TBScan_Cell& cell = cells_[k];
    cell.Num = static_cast<int32_t>(k);
    Store(cell.CellType, f[1]);
    Store(cell.Port, f[2]);
    Store(cell.Function, f[3]);
    Store(cell.Safe, f[4]);
    Store(cell.CCell, f[5]);
    Store(cell.Disval, f[6]);
    Store(cell.Rslt, f[7]);
    return again;
  }

  // Leaves the register at its length. A described cell carries its number; one that no
  // entry describes stays empty with Num 0 (row k of the cell list is still bit k), as a
  // cut forgets the cells it drops.
  void Finish() { cells_.resize(length_); }

 private:
  // The same as assign(): appending to the emptied text skips the general replacement's
  // checks for a text that overlaps its own (a field never does), which costs more than
  // copying a field of a few characters.
  static void Store(std::string& text, std::string_view field) {
    if (field.empty() && text.empty()) return;  // the optional fields, mostly absent
    text.clear();
    text.append(field);
  }

  // Numbers rising from one entry to the next (the common order) are kept in a sorted
  // list, where pushing and cutting cost nothing; the others go to a max-heap, which a
  // falling order also fills at no cost.
  void Remember(size_t k) {
    if (describedAscending_.empty() || k > describedAscending_.back()) {
      describedAscending_.push_back(k);
    } else {
      describedHeap_.push_back(k);
      std::push_heap(describedHeap_.begin(), describedHeap_.end());
    }
  }

  void Forget(size_t k) {
    if (described_[k]) {
      cells_[k] = TBScan_Cell{};
      described_[k] = false;
    }
  }

  std::vector<TBScan_Cell>& cells_;  // the storage, as long as the longest length seen
  size_t length_ = 0;
  std::vector<bool> described_;
  // The described numbers, each once per description: a rising run and a max-heap.
  std::vector<size_t> describedAscending_;
  std::vector<size_t> describedHeap_;
};

class TBSDLScan {
 public:
  TBSDLScan(std::vector<TBScan_Cell>& cells, std::vector<TBScan_InstructionRegister>& instructions,
            int32_t& irLength, const TBSDLLogFn& log, const std::function<void()>& processMessages)
      : cells_(cells),
        instructions_(instructions),
        irLength_(irLength),
        log_(log),
        processMessages_(processMessages) {}

  void Run(std::string_view content) {
    content_ = content;
    nextCR_ = Find(content_, '\r', 0);
    nextLF_ = Find(content_, '\n', 0);
    Start();
    try {
      ScanLines();
    } catch (...) {
      cells_.Finish();  // what was read up to the error stays
      throw;
    }
    cells_.Finish();
    BuildInstructions();
    Log("JTAG-Ports: " + tapPorts_, clGreen);
  }

 private:
  void Log(const std::string& message, TColor colour) {
    if (log_) log_(message, colour);
  }
  void ProcessMessages() {
    if (processMessages_) processMessages_();
  }

  void ScanLines() {
    ProcessMessages();
    NextLine();  // line 0 is always read
    for (;;) {
      const std::string_view line = line_;
      if (Has(line, "ENTITY") && !Has(line, "ATTRIBUTE")) {
        LogEntity(line);
      } else if (Has(line, "ATTRIBUTE")) {
        AttributeLine();
      }
      if (!ReadLine()) return;
      ProcessMessages();
    }
  }

  void Start() {
    cells_.Clear();
    instructions_.clear();
    irLength_ = 0;
    tapPorts_.clear();
    pairs_.clear();
    Log("BSDL-> Removing comments...", clGray);
  }

  // How a line is read. The scan and every rule go through the lines strictly forward,
  // so each line is prepared when it is reached: upper case, tabs to spaces. A
  // boundary-register line is looked at only for quotes, "--" and ";", which preparing
  // leaves as they are, and its entry is prepared while it is split; so it is read as
  // it stands, which spares one copy of the register's bytes.
  enum class TLineForm { Prepared, AsWritten };

  // Makes the next line the current one: line_ (in lineBuffer_ when prepared, in the
  // text otherwise), cut before its first "--", and semicolon_, whether it holds a ";".
  // Lines end at CR, LF or CR LF. False when the text has no further line.
  bool ReadLine(TLineForm form = TLineForm::Prepared) {
    const size_t n = content_.size();
    if (next_ >= n) return false;
    // The next CR and the next LF are each searched once for the whole text.
    if (nextCR_ < next_) nextCR_ = Find(content_, '\r', next_);
    if (nextLF_ < next_) nextLF_ = Find(content_, '\n', next_);
    const size_t end = std::min(nextCR_, nextLF_);
    const size_t length = end - next_;

    const char* in = content_.data() + next_;
    if (form == TLineForm::Prepared) {
      if (lineBuffer_.size() < length) lineBuffer_.resize(std::max(length, 2 * lineBuffer_.size()));
      bsdl_detail::PrepareLine(in, length, lineBuffer_.data());
      in = lineBuffer_.data();
    }
    line_ = std::string_view(in, length);
    line_ = line_.substr(0, line_.find("--"));
    semicolon_ = line_.find(';') != std::string_view::npos;

    next_ = end;
    if (next_ < n && content_[next_] == '\r') ++next_;
    if (next_ < n && content_[next_] == '\n') ++next_;
    ++lineCount_;
    return true;
  }

  // Moves on to the next line; running past the last line is the list's index error,
  // with the index of the line asked for (the number of lines).
  void NextLine(TLineForm form = TLineForm::Prepared) {
    if (!ReadLine(form)) {
      throw EPinloomError("List index out of bounds (" + std::to_string(lineCount_) + ")");
    }
  }

  void LogEntity(std::string_view line) {
    std::string name = text::RemoveAll(line, "IS");
    name = text::RemoveAll(name, "ENTITY");
    name = text::RemoveAll(name, " ");
    Log("Entity: " + name, clGreen);
  }

  // Handles the current line as an attribute line; the rules that consume lines leave
  // the last line they consumed as the current line.
  void AttributeLine() {
    const std::string_view line = line_;
    // Tested before any rule moves on to further lines.
    const bool boundaryRegister = Has(line, "BOUNDARY_REGISTER");
    if (Has(line, "TAP_SCAN_")) TapSignals(line);

    if (Has(line, "TAP_SCAN_CLOCK")) {
      TckRule();
    } else if (Has(line, "INSTRUCTION_LENGTH")) {
      const std::string value = LengthValueText(line);
      Log("IR-Len: " + value, clGray);
      irLength_ = DecimalOrThrow(value);
    } else if (Has(line, "INSTRUCTION_OPCODE")) {
      OpcodeRule();
    } else if (Has(line, "IDCODE_REGISTER")) {
      IdcodeRule();
    } else if (Has(line, "BOUNDARY_LENGTH")) {
      BoundaryLengthRule(line);
    }

    if (boundaryRegister) BoundaryRegisterRule();
  }

  // The stripped line S and the four TAP signal tests; S stays for the TCK rule.
  void TapSignals(std::string_view line) {
    stripped_ = line;
    for (const char* word : {"ATTRIBUTE", "OF", "SIGNAL", "IS", ";", " "}) {
      stripped_ = text::RemoveAll(stripped_, word);
    }
    static constexpr std::array<std::pair<const char*, const char*>, 4> kSignals{{
        {"TAP_SCAN_IN", "TDI "},
        {"TAP_SCAN_MODE", "TMS "},
        {"TAP_SCAN_OUT", "TDO "},
        {"TAP_SCAN_RESET", "TRST "},
    }};
    for (const auto& [attribute, port] : kSignals) {
      if (!Has(line, attribute)) continue;
      stripped_ = text::RemoveAll(stripped_, attribute);
      if (Has(stripped_, "TRUE")) tapPorts_ += port;
    }
  }

  void TckRule() {
    stripped_ = text::RemoveAll(stripped_, "TAP_SCAN_CLOCK");
    auto frequency = bsdl_detail::TckFrequency(Between(stripped_, '(', ','));
    if (!frequency) {
      Log("BSDL-> Error on parsing TCK", clRed);
      Log("BSDL-> TCK set to: " + std::to_string(kDefaultTck), clRed);
      frequency = kDefaultTck;
    }
    Log("frequency: " + std::to_string(*frequency), clGreen);
    tapPorts_ += "TCK ";
  }

  // The value of an "... IS n;" line: from the third character after the first "IS" up
  // to the line's last character, without spaces and ";".
  static std::string LengthValueText(std::string_view line) {
    const size_t is = line.find("IS");
    return Without(AfterUpToLast(line, is == std::string_view::npos ? 2 : is + 3), " ;");
  }

  void BoundaryLengthRule(std::string_view line) {
    const std::string value = LengthValueText(line);
    const int32_t length = DecimalOrThrow(value);
    if (length < 0 || length > kMaxBoundaryLength) {
      Log("BSDL-> Boundary length " + value + " out of range, ignored", clOrange);
      return;
    }
    cells_.Resize(static_cast<size_t>(length));
  }

  void OpcodeRule() {
    for (;;) {
      const std::string_view line = line_;
      const size_t open = line.find('(');
      if (open != std::string_view::npos) {
        std::string name = Without(line.substr(0, open), "\"& ");
        if (!name.empty()) {
          pairs_.emplace_back(std::move(name), Without(Between(line, '(', ')'), "\"& "));
        }
      }
      if (semicolon_) return;
      NextLine();
    }
  }

  void IdcodeRule() {
    std::string idcode;
    for (;;) {
      NextLine();
      const std::string_view line = line_;
      const size_t quote = line.find('"');
      idcode += AfterUpToLast(line, quote == std::string_view::npos ? quote : quote + 1);
      if (semicolon_) break;
    }
    Log("IDCode: " + Without(idcode, " ;\"&"), clGreen);
  }

  void BoundaryRegisterRule() {
    for (;;) {
      ProcessMessages();
      BoundaryEntry(line_);
      if (semicolon_) return;
      NextLine(TLineForm::AsWritten);
    }
  }

  void BoundaryEntry(std::string_view line) {
    const size_t quote = line.find('"');
    if (quote == std::string_view::npos) return;
    std::string_view entry = AfterUpToLast(line, quote + 1);
    const size_t close = entry.find('"');
    if (close == std::string_view::npos) return;
    entry = entry.substr(0, close);

    bsdl_detail::SplitBoundaryEntry(entry, entryBuffer_, fields_);
    const TEntryFields& f = fields_;
    if (f[2].empty()) return;
    const int32_t k = DecimalOrThrow(f[0]);
    if (k < 0 || static_cast<size_t>(k) >= cells_.Length()) {
      Log("BSDL-> Cell number " + std::to_string(k) +
              " outside the boundary register, entry dropped",
          clOrange);
      return;
    }
    if (cells_.Describe(static_cast<size_t>(k), f)) {
      Log("BSDL-> Cell number " + std::to_string(k) + " described twice, the later entry kept",
          clOrange);
    }
  }

  void BuildInstructions() {
    instructions_.resize(pairs_.size());
    for (size_t n = 0; n < pairs_.size(); ++n) {
      TBScan_InstructionRegister& instruction = instructions_[n];
      instruction.Name = pairs_[n].first;
      const std::string_view opcode = pairs_[n].second;
      instruction.Opcode.assign(opcode.substr(0, opcode.find(',')));
      instruction.Value = OpcodeValue(instruction.Opcode);
    }
  }

  // Each character as a decimal digit, shifted to its place with the first character
  // most significant; only the low 32 bits are kept.
  static int32_t OpcodeValue(std::string_view opcode) {
    uint32_t value = 0;
    const size_t n = opcode.size();
    for (size_t k = 0; k < n; ++k) {
      const char c = opcode[k];
      if (c < '0' || c > '9') {
        throw EPinloomError("'" + std::string(1, c) + "' is not a valid integer value");
      }
      const size_t shift = n - 1 - k;
      if (shift < 32) value |= static_cast<uint32_t>(static_cast<uint64_t>(c - '0') << shift);
    }
    return static_cast<int32_t>(value);
  }

  TCellTable cells_;
  std::vector<TBScan_InstructionRegister>& instructions_;
  int32_t& irLength_;
  const TBSDLLogFn& log_;
  const std::function<void()>& processMessages_;

  std::string_view content_;
  size_t next_ = 0;       // where the next line starts in content_
  size_t lineCount_ = 0;  // lines read so far
  size_t nextCR_ = 0;     // the first CR at or after next_ (or the text's length)
  size_t nextLF_ = 0;     // the first LF at or after next_ (or the text's length)
  std::string lineBuffer_;
  std::string_view line_;
  bool semicolon_ = false;
  std::vector<std::pair<std::string, std::string>> pairs_;
  std::string tapPorts_;
  std::string stripped_;
  std::string entryBuffer_;
  TEntryFields fields_{};
};

}  // namespace

void ParseBSDLText(std::string_view content, std::vector<TBScan_Cell>& cells,
                   std::vector<TBScan_InstructionRegister>& instructions, int32_t& irLength,
                   const TBSDLLogFn& log, const std::function<void()>& processMessages) {
  TBSDLScan(cells, instructions, irLength, log, processMessages).Run(content);
}
