#pragma once
// A small s-expression reader for netlists: lists in parentheses, atoms bare or in
// double quotes (with \" \\ \n escapes). It reads as a stream of tokens, so a large
// file is walked without building one tree of it; a form the caller wants whole (one
// component, one net) is read into a TSexpr. Malformed text (a stray ")", an unclosed
// list or string, a control character, lists nested deeper than kMaxDepth, a form of
// more than kMaxFormItems items) throws EPinloomError "line N: ...".

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TSexpr {
  bool IsList = false;
  std::string Atom;           // an atom's text (quotes and escapes resolved)
  std::vector<TSexpr> Items;  // a list's items
  size_t Line = 0;

  // A list's first item when it is an atom ("net" for (net ...)); empty otherwise.
  std::string_view Head() const;
  // The first item that is a list headed `head`, nullptr when none.
  const TSexpr* Child(std::string_view head) const;
  // The atom after the head of Child(head): "U1" for (ref "U1"); empty when none.
  std::string Value(std::string_view head) const;
};

class TSexprReader {
 public:
  static constexpr size_t kMaxDepth = 64;
  static constexpr size_t kMaxFormItems = 1'000'000;
  enum class TToken : uint8_t { Open, Close, Atom, End };

  explicit TSexprReader(std::string_view text) : text_(text) {}

  // The next token; End at the end of the text with every list closed.
  TToken Next();
  const std::string& Atom() const { return atom_; }
  size_t Line() const { return tokenLine_; }
  size_t Depth() const { return openLines_.size(); }

  // After an Open: the rest of that list, up to its Close, as one tree.
  TSexpr ReadRest();
  // After an Open: skips the rest of that list.
  void SkipRest();

  [[noreturn]] void Fail(const std::string& what) const;

 private:
  void ReadQuoted();
  void ReadBare();

  std::string_view text_;
  size_t pos_ = 0;
  size_t line_ = 1;
  size_t tokenLine_ = 1;
  std::string atom_;
  std::vector<size_t> openLines_;  // the line each open list began on
};

// The whole text as one form (tests and small inputs).
TSexpr ParseSexpr(std::string_view text);
