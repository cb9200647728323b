/*
 * Reads s-expression text as tokens. Next skips blanks, counts lines, and keeps the line on which
 * each open list began. It throws on a stray ')', on nesting past kMaxDepth, and on text that ends
 * with a list still open. ReadQuoted and ReadBare fill the one atom buffer that Atom() returns.
 * ReadRest builds a single form without recursion from the tokens after an Open, SkipRest drains
 * them instead, and ParseSexpr requires the whole text to be exactly one form. Every error carries
 * tokenLine_, the line on which the failing token began.
 */
#include "conntest/sexpr.h"

#include "platform/pinloom_error.h"

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

bool IsControl(char c) {
  // Bytes of 0x80 and up are not control characters, so UTF-8 text in atoms is accepted.
  return static_cast<unsigned char>(c) < 0x20 && !IsBlank(c);
}

bool EndsBareAtom(char c) {
  return IsBlank(c) || c == '(' || c == ')' || c == '"';
}

}  // namespace

std::string_view TSexpr::Head() const {
  // A list that is empty or starts with a list has no head. The view points into the first item's
  // Atom, so it is valid only while this TSexpr lives.
  return IsList && !Items.empty() && !Items.front().IsList ? std::string_view(Items.front().Atom)
                                                           : std::string_view();
}

const TSexpr* TSexpr::Child(std::string_view head) const {
  // Only the first list with the head is found; later lists with the same head are never returned
  // by Child or Value.
  for (const TSexpr& item : Items)
    if (item.Head() == head) return &item;
  return nullptr;
}

std::string TSexpr::Value(std::string_view head) const {
  const TSexpr* child = Child(head);
  // Both (ref) and (ref (x)) give an empty string, the same as an absent child.
  return child != nullptr && child->Items.size() > 1 && !child->Items[1].IsList
             ? child->Items[1].Atom
             : std::string();
}

void TSexprReader::Fail(const std::string& what) const {
  throw EPinloomError("line " + std::to_string(tokenLine_) + ": " + what);
}

TSexprReader::TToken TSexprReader::Next() {
  while (pos_ < text_.size() && IsBlank(text_[pos_])) {
    if (text_[pos_] == '\n') ++line_;
    ++pos_;
  }
  // This is set after the blanks are skipped, so Line() and the error text point at the token
  // itself rather than at the previous one.
  tokenLine_ = line_;
  if (pos_ == text_.size()) {
    if (!openLines_.empty())
      Fail("the text ends inside the list opened on line " + std::to_string(openLines_.back()));
    return TToken::End;
  }
  const char c = text_[pos_];
  if (c == '(') {
    // The depth is checked before the push, so at most kMaxDepth lists are ever open at once.
    if (openLines_.size() == kMaxDepth)
      Fail("lists nested deeper than " + std::to_string(kMaxDepth));
    ++pos_;
    openLines_.push_back(line_);
    return TToken::Open;
  }
  if (c == ')') {
    if (openLines_.empty()) Fail("a ')' without its '('");
    ++pos_;
    openLines_.pop_back();
    return TToken::Close;
  }
  if (c == '"') {
    ReadQuoted();
  } else {
    ReadBare();
  }
  return TToken::Atom;
}

void TSexprReader::ReadQuoted() {
  atom_.clear();
  for (++pos_; pos_ < text_.size(); ++pos_) {
    char c = text_[pos_];
    if (c == '"') {
      ++pos_;
      return;
    }
    // A backslash takes the next byte literally, except that n becomes a newline. A backslash as
    // the very last byte is kept, and the string then fails as unterminated.
    if (c == '\\' && pos_ + 1 < text_.size()) {
      c = text_[++pos_];
      if (c == 'n') c = '\n';
    }
    if (c == '\n') ++line_;
    // The check runs after escapes are resolved; tab and newline count as blanks, so they are
    // allowed inside strings.
    if (IsControl(c)) Fail("a control character in a string");
    atom_ += c;
  }
  Fail("a string that does not end");
}

void TSexprReader::ReadBare() {
  const size_t start = pos_;
  // The terminating character is not consumed, so a following '(' or '"' becomes the next token.
  while (pos_ < text_.size() && !EndsBareAtom(text_[pos_])) {
    if (IsControl(text_[pos_])) Fail("a control character: this is not text");
    ++pos_;
  }
  atom_.assign(text_.substr(start, pos_ - start));
}

TSexpr TSexprReader::ReadRest() {
  // The lists being built, innermost last: no recursion, however deep the input.
  std::vector<TSexpr> open;
  // The bottom entry is the list whose Open the caller has just read. The item count includes
  // every token, closes and nested opens too.
  open.push_back({true, {}, {}, tokenLine_});
  size_t items = 0;
  for (;;) {
    const TToken token = Next();
    if (++items > kMaxFormItems)
      Fail("a form of more than " + std::to_string(kMaxFormItems) + " items");
    if (token == TToken::Open) {
      open.push_back({true, {}, {}, tokenLine_});
    } else if (token == TToken::Atom) {
      open.back().Items.push_back({false, atom_, {}, tokenLine_});
    } else if (token == TToken::Close) {
      TSexpr done = std::move(open.back());
      open.pop_back();
      // Next pairs opens and closes, so the list that empties the stack is the one opened before
      // ReadRest.
      if (open.empty()) return done;
      open.back().Items.push_back(std::move(done));
    } else {
      Fail("the text ends inside a list");  // Next() has thrown already
    }
  }
}

void TSexprReader::SkipRest() {
  // After the Open the depth is d, and the loop stops once the matching Close drops it below d. An
  // unclosed list cannot loop forever, because Next throws at the end of the text.
  const size_t depth = Depth();
  while (Depth() >= depth) Next();
}

TSexpr ParseSexpr(std::string_view text) {
  TSexprReader reader(text);
  TSexpr form;
  switch (reader.Next()) {
    case TSexprReader::TToken::Open:
      form = reader.ReadRest();
      break;
    case TSexprReader::TToken::Atom:
      form = {false, reader.Atom(), {}, reader.Line()};
      break;
    default:
      reader.Fail("no s-expression");
  }
  // Trailing blanks are allowed; any further token is an error.
  if (reader.Next() != TSexprReader::TToken::End) reader.Fail("text after the s-expression");
  return form;
}
