/*
 * ASCII-only text helpers and integer parsing. Case folding touches only a-z and A-Z, so bytes of
 * 0x80 and up stay as they are and no locale is consulted. ParseDecimal and ParseInteger strip the
 * sign and any hex prefix, then hand the bare digits to ParseDigits, which alone checks the range.
 * StrToInt turns a failed ParseInteger into an exception.
 */
#include "platform/text_utils.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

#include "platform/pinloom_error.h"

namespace text {
namespace {

char UpperChar(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
char LowerChar(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Parses unsigned digits in the base, then applies the sign. The whole view must be digits, so an
// empty view, a second sign, a blank or a trailing letter gives nullopt.
std::optional<int32_t> ParseDigits(std::string_view digits, int base, bool negative) {
  if (digits.empty()) return std::nullopt;
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (base == 10) {
    // Decimal stays within int32: "-2147483648" gives 2^31, which equals the negative limit and is
    // negated through int64, while "2147483648" exceeds 2^31 - 1 and fails.
    const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
    if (value > limit) return std::nullopt;
    return static_cast<int32_t>(negative ? -static_cast<int64_t>(value) : value);
  }
  // Hexadecimal: any 32-bit pattern is accepted, as the platform's conversion does.
  if (value > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  const auto bits = static_cast<uint32_t>(value);
  // A sign negates the 32-bit pattern modulo 2^32: "-$1" gives 0xFFFFFFFF, read as -1, and
  // "$FFFFFFFF" is -1 as well.
  return static_cast<int32_t>(negative ? (0u - bits) : bits);
}

}  // namespace

std::string UpperCase(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), UpperChar);
  return out;
}

std::string LowerCase(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), LowerChar);
  return out;
}

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return UpperChar(x) == UpperChar(y);
         });
}

bool ContainsText(std::string_view haystack, std::string_view needle) {
  return UpperCase(haystack).find(UpperCase(needle)) != std::string::npos;
}

std::string RemoveAll(std::string_view s, std::string_view what) {
  return ReplaceAll(s, what, "");
}

std::string ReplaceAll(std::string_view s, std::string_view what, std::string_view with) {
  if (what.empty()) return std::string(s);
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  // Matches are found left to right without overlap, and each new search starts behind the last
  // replaced match: "aaa" with "aa" replaced by "b" gives "ba".
  for (size_t hit = s.find(what); hit != std::string_view::npos; hit = s.find(what, pos)) {
    out.append(s.substr(pos, hit - pos));
    out.append(with);
    pos = hit + what.size();
  }
  out.append(s.substr(pos));
  return out;
}

std::string Trim(std::string_view s) {
  return std::string(TrimView(s));
}

std::string_view TrimView(std::string_view s) {
  size_t first = 0;
  // The unsigned cast keeps bytes of 0x80 and up from counting as blanks, since they are negative
  // as char.
  size_t last = s.size();
  while (first < last && static_cast<unsigned char>(s[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(s[last - 1]) <= ' ') --last;
  return s.substr(first, last - first);
}

std::string IntToHex(uint64_t value, int digits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Digits are made least significant first and prepended, so 0 still yields "0". Padding follows:
  // IntToHex(0x1F, 4) is "001F" and IntToHex(0x12345, 2) is "12345".
  do {
    out.insert(out.begin(), kHex[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  if (static_cast<int>(out.size()) < digits) out.insert(0, digits - out.size(), '0');
  return out;
}

std::optional<int32_t> ParseDecimal(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  return ParseDigits(s, 10, negative);
}

std::optional<int32_t> ParseInteger(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // The prefix follows the sign, so "-$10" gives -16 and "$-10" fails. Only spaces are skipped
  // before the sign, not tabs.
  if (!s.empty() && s[0] == '$') return ParseDigits(s.substr(1), 16, negative);
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    return ParseDigits(s.substr(2), 16, negative);
  }
  return ParseDigits(s, 10, negative);
}

int32_t StrToInt(std::string_view s) {
  if (auto v = ParseInteger(s)) return *v;
  throw EPinloomError("'" + std::string(s) + "' is not a valid integer value");
}

// Compares with case folded, and of two strings where one is a prefix of the other the shorter
// sorts first. Strings equal but for case fall back to byte order, so "ABC" sorts before "abc".
bool LessText(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char x = UpperChar(a[i]);
    const char y = UpperChar(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

}  // namespace text
