/*
 * Splits a byte stream into SVF statements. Next pulls bytes through a 64 KiB buffer that Peek
 * refills from the source, and Get counts bytes and lines as it goes. Next then builds one
 * statement of upper-cased words and packed hex strings, up to its semicolon. Comments are skipped
 * to the end of the line, and a PIO/PIOMAP parenthesis collapses to one placeholder word. Every
 * malformed or oversized input ends in an ESvfError that carries the current line.
 */
#include "svf/svf_reader.h"

#include <memory>

namespace {

constexpr size_t kBufferSize = 1 << 16;

bool IsBlank(int c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

int HexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string ByteText(int c) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string("0x") + kDigits[(c >> 4) & 0xF] + kDigits[c & 0xF];
}

// Whether the statement read so far is a PIO or PIOMAP statement.
bool IsParallelVector(const TSvfStatement& statement, const std::string& word) {
  const std::string& keyword = statement.Words.empty() ? word : statement.Words.front().Text;
  return keyword == "PIO" || keyword == "PIOMAP";
}

}  // namespace

TSvfReader::TSvfReader(TSource source) : source_(std::move(source)), buffer_(kBufferSize) {}

// The position lives in a shared pair, so every copy of the returned function reads on from the
// same place. For "A;", a first call with room for 64 KiB copies 2 bytes, and each later call
// returns 0.
TSvfReader::TSource TextSource(std::string text) {
  auto state = std::make_shared<std::pair<std::string, size_t>>(std::move(text), 0);
  return [state](char* data, size_t size) {
    const size_t n = std::min(size, state->first.size() - state->second);
    state->first.copy(data, n, state->second);
    state->second += n;
    return n;
  };
}

// Refills only once the buffer is used up. A refill of 0 bytes means the end, and the next Peek
// asks the source again.
int TSvfReader::Peek() {
  if (position_ == filled_) {
    filled_ = source_(buffer_.data(), buffer_.size());
    position_ = 0;
    if (filled_ == 0) return -1;
  }
  return static_cast<unsigned char>(buffer_[position_]);
}

// Advances past the byte Peek returned. consumed_ feeds EndOffset and BytesRead, and counting '\n'
// is what gives errors and statements their line.
int TSvfReader::Get() {
  const int c = Peek();
  if (c < 0) return c;
  ++position_;
  ++consumed_;
  if (c == '\n') ++line_;
  return c;
}

void TSvfReader::SkipLine() {
  for (int c = Get(); c >= 0 && c != '\n'; c = Get()) {
  }
}

void TSvfReader::Fail(const std::string& what) const {
  throw ESvfError(line_, what);
}

std::optional<TSvfStatement> TSvfReader::Next() {
  TSvfStatement statement;
  std::string word;
  auto endWord = [&] {
    if (word.empty()) return;
    if (statement.Words.size() >= kMaxWords)
      Fail("a statement of more than " + std::to_string(kMaxWords) + " words");
    statement.Words.push_back({std::move(word), false, {}});
    word.clear();
  };
  // Records the line of the statement's first character, whether that opens a word or a hex
  // string, so a statement spanning lines reports where it begins.
  auto startHere = [&] {
    if (statement.Words.empty() && word.empty()) statement.Line = line_;
  };
  for (;;) {
    const int c = Get();
    if (c < 0) {
      if (!word.empty() || !statement.Words.empty()) {
        Fail("the file ends inside a statement (no \";\")");
      }
      return std::nullopt;
    }
    if (c == ';') {
      endWord();
      if (statement.Words.empty()) continue;  // an empty statement
      if (statement.Words.front().IsHex) Fail("a statement that starts with a hex string");
      // EndOffset includes the ';' itself: it is the total of bytes taken from the source so far.
      statement.EndOffset = consumed_;
      return statement;
    }
    if (IsBlank(c)) {
      endWord();
    } else if (c == '!') {
      endWord();
      SkipLine();
    } else if (c == '/' && Peek() == '/') {
      endWord();
      SkipLine();
    } else if (c == '(' && IsParallelVector(statement, word)) {
      // PIO and PIOMAP hold no hex: kept as one word, for the player to refuse.
      startHere();
      endWord();
      for (int d = Get(); d != ')'; d = Get()) {
        if (d < 0) Fail("the file ends inside a parenthesis (no \")\")");
      }
      word = "(...)";
      endWord();
    } else if (c == '(') {
      startHere();
      endWord();
      TSvfWord hex;
      hex.IsHex = true;
      for (int d = Get();; d = Get()) {
        if (d < 0) Fail("the file ends inside a hex string (no \")\")");
        if (d == ')') break;
        if (IsBlank(d)) continue;
        const int value = HexValue(d);
        if (value < 0) {
          Fail(d < 0x20 || d >= 0x7F
                   ? "byte " + ByteText(d) + " in a hex string: no SVF text"
                   : std::string("'") + static_cast<char>(d) + "' in a hex string");
        }
        // Checked before appending, so exactly kMaxHexDigits digits are accepted and one more
        // fails.
        if (hex.Hex.Count() >= kMaxHexDigits) {
          Fail("a hex string of more than " + std::to_string(kMaxHexDigits) + " digits");
        }
        hex.Hex.Append(static_cast<uint8_t>(value));
      }
      if (statement.Words.size() >= kMaxWords)
        Fail("a statement of more than " + std::to_string(kMaxWords) + " words");
      statement.Words.push_back(std::move(hex));
    } else if (c < 0x21 || c >= 0x7F) {
      Fail("byte " + ByteText(c) + ": no SVF text");
    } else {
      startHere();
      if (word.size() >= kMaxWordLength) {
        Fail("a word of more than " + std::to_string(kMaxWordLength) + " characters");
      }
      // Only ASCII letters are upper-cased; bytes at or above 0x7F were refused by the branch
      // above.
      word += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
  }
}
