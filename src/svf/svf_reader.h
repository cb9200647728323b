#pragma once
// The SVF (Serial Vector Format) reader: turns a stream of bytes into statements, one at
// a time, so that a file of any size is read with flat memory. Comments ("!" and "//"
// to the end of the line) are dropped, statements end with ";" and may span lines,
// words are upper-cased, and a parenthesised hex string (which may span lines too) is
// one word holding its digits.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// What makes a text no SVF, with the line where it was found.
class ESvfError : public std::runtime_error {
 public:
  ESvfError(uint64_t line, const std::string& what) : std::runtime_error(what), line_(line) {}
  uint64_t Line() const { return line_; }

 private:
  uint64_t line_;
};

// The digits of a hex string, most significant first, two to a byte.
class THexDigits {
 public:
  void Append(uint8_t digit) {
    if (count_ % 2 == 0)
      packed_.push_back(static_cast<uint8_t>(digit << 4));
    else
      packed_.back() |= digit;
    ++count_;
  }
  size_t Count() const { return count_; }
  // Digit d of the number, d = 0 the least significant (d < Count()).
  uint8_t Digit(size_t d) const {
    const size_t at = count_ - 1 - d;
    const uint8_t byte = packed_[at / 2];
    return at % 2 == 0 ? byte >> 4 : byte & 0x0F;
  }
  // Bit k of the number (bit 0 the least significant); false beyond the digits.
  bool Bit(uint64_t k) const {
    return k / 4 < count_ && ((Digit(static_cast<size_t>(k / 4)) >> (k % 4)) & 1) != 0;
  }

 private:
  std::vector<uint8_t> packed_;
  size_t count_ = 0;
};

struct TSvfWord {
  std::string Text;  // upper case; empty for a hex string
  bool IsHex = false;
  THexDigits Hex;
};

struct TSvfStatement {
  std::vector<TSvfWord> Words;  // the keyword first
  uint64_t Line = 0;            // where it begins (1-based)
  uint64_t EndOffset = 0;       // bytes of the file up to its ";"
  const std::string& Keyword() const { return Words.front().Text; }
};

class TSvfReader {
 public:
  // The most digits of one hex string, and the most words (beside hex strings) and
  // characters of one word a statement may have: larger means no SVF.
  static constexpr size_t kMaxHexDigits = size_t{1} << 25;
  static constexpr size_t kMaxWords = 4096;
  static constexpr size_t kMaxWordLength = 256;

  // `source` fills a buffer with up to n bytes and returns how many; 0 at the end.
  using TSource = std::function<size_t(char*, size_t)>;
  explicit TSvfReader(TSource source);

  // The next statement; nothing at the end of the file. Throws ESvfError for what is no
  // SVF: a byte that is no text, a hex string with other characters, a file that ends
  // inside a statement, a statement too large.
  std::optional<TSvfStatement> Next();
  uint64_t BytesRead() const { return consumed_; }

 private:
  int Get();
  int Peek();
  void SkipLine();
  [[noreturn]] void Fail(const std::string& what) const;

  TSource source_;
  std::vector<char> buffer_;
  size_t position_ = 0;
  size_t filled_ = 0;
  uint64_t consumed_ = 0;
  uint64_t line_ = 1;
};

// A source over a text held in memory (tests, small files).
TSvfReader::TSource TextSource(std::string text);
