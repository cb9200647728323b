#include "bsdl/bsdl_identity.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "platform/text_utils.h"

namespace {

constexpr size_t kIDCodeBits = 32;
constexpr size_t kVersionBits = 4;

bool IsSpace(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The text upper-cased, every comment ("--" to the end of its line) blanked out; the
// length stays, so positions carry over.
std::string WithoutComments(std::string_view content) {
  std::string text(content.size(), ' ');
  bool comment = false;
  for (size_t i = 0; i < content.size(); ++i) {
    const char c = content[i];
    if (c == '\n') comment = false;
    if (!comment && c == '-' && i + 1 < content.size() && content[i + 1] == '-') comment = true;
    if (!comment || c == '\n') {
      text[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  return text;
}

bool EndsWithWord(std::string_view text, size_t end, std::string_view word) {
  while (end > 0 && IsSpace(text[end - 1])) --end;
  return end >= word.size() && text.substr(end - word.size(), word.size()) == word &&
         (end == word.size() ||
          !std::isalnum(static_cast<unsigned char>(text[end - word.size() - 1])));
}

// The quoted strings of `value` joined, or the value trimmed when it has none.
std::string ValueText(std::string_view value) {
  if (value.find('"') == std::string_view::npos) return std::string(text::Trim(value));
  std::string joined;
  bool inside = false;
  for (const char c : value) {
    if (c == '"') {
      inside = !inside;
    } else if (inside) {
      joined += c;
    }
  }
  return joined;
}

// The value of the first "ATTRIBUTE <name> OF <entity> : ENTITY IS <value>;" in the
// prepared text: its quoted strings joined, or the value trimmed.
std::optional<std::string> AttributeIn(std::string_view text, std::string_view name) {
  for (size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
    const size_t after = at + name.size();
    if (after < text.size() &&
        (std::isalnum(static_cast<unsigned char>(text[after])) != 0 || text[after] == '_')) {
      continue;
    }
    if (!EndsWithWord(text, at, "ATTRIBUTE")) continue;
    const size_t end = text.find(';', after);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view declaration = text.substr(after, end - after);
    // "OF <entity> : ENTITY IS <value>": the value follows the first word "IS".
    size_t is = std::string_view::npos;
    for (size_t k = declaration.find("IS"); k != std::string_view::npos;
         k = declaration.find("IS", k + 1)) {
      const bool before = k == 0 || IsSpace(declaration[k - 1]);
      const bool behind =
          k + 2 == declaration.size() || IsSpace(declaration[k + 2]) || declaration[k + 2] == '"';
      if (before && behind) {
        is = k;
        break;
      }
    }
    if (is == std::string_view::npos) return std::nullopt;
    return ValueText(declaration.substr(is + 2));
  }
  return std::nullopt;
}

// The bit string with blanks and underscores dropped; empty unless every other
// character is '0', '1' or 'X'.
std::string BitPattern(const std::optional<std::string>& value) {
  if (!value) return {};
  std::string bits;
  for (const char c : *value) {
    if (c == '0' || c == '1' || c == 'X') {
      bits += c;
    } else if (!IsSpace(c) && c != '_') {
      return {};
    }
  }
  return bits;
}

std::optional<int32_t> Length(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  return text::ParseInteger(*value);
}

}  // namespace

TBSDLIdentity ReadBSDLIdentity(std::string_view content) {
  const std::string text = WithoutComments(content);
  TBSDLIdentity identity;
  identity.IDCode = BitPattern(AttributeIn(text, "IDCODE_REGISTER"));
  if (identity.IDCode.size() != kIDCodeBits) identity.IDCode.clear();
  identity.InstructionCapture = BitPattern(AttributeIn(text, "INSTRUCTION_CAPTURE"));
  identity.BoundaryLength = Length(AttributeIn(text, "BOUNDARY_LENGTH"));
  return identity;
}

std::string ReadBSDLEntity(std::string_view content) {
  const std::string text = WithoutComments(content);
  // "ENTITY <name> IS": the attributes' "ENTITY IS" has no name between the two words.
  for (size_t at = text.find("ENTITY"); at != std::string::npos; at = text.find("ENTITY", at + 1)) {
    const bool wordStart = at == 0 || IsSpace(text[at - 1]);
    const size_t nameStart = text.find_first_not_of(" \t\r\n", at + 6);
    if (!wordStart || nameStart == at + 6 || nameStart == std::string::npos) continue;
    const size_t nameEnd = text.find_first_of(" \t\r\n", nameStart);
    if (nameEnd == std::string::npos) return {};
    const std::string name = text.substr(nameStart, nameEnd - nameStart);
    const size_t next = text.find_first_not_of(" \t\r\n", nameEnd);
    if (name != "IS" && next != std::string::npos && text.compare(next, 2, "IS") == 0) return name;
  }
  return {};
}

std::map<std::string, std::string> ReadRegisterAccess(std::string_view content) {
  std::map<std::string, std::string> access;
  const std::optional<std::string> value = AttributeIn(WithoutComments(content), "REGISTER_ACCESS");
  if (!value) return access;
  // "REGISTER (INSTRUCTION, INSTRUCTION CAPTURES ..., ...), ...": the register before each
  // "(", the first word of every entry inside it.
  const std::string& text = *value;
  size_t at = 0;
  while (true) {
    const size_t open = text.find('(', at);
    if (open == std::string::npos) break;
    const size_t close = text.find(')', open);
    if (close == std::string::npos) break;
    // What lies between the last entry's ")" and this "(" is the register's name.
    const std::string reg =
        text::RemoveAll(text::RemoveAll(text::Trim(text.substr(at, open - at)), ","), " ");
    const std::string inside = text.substr(open + 1, close - open - 1);
    size_t from = 0;
    while (from <= inside.size()) {
      const size_t comma = std::min(inside.find(',', from), inside.size());
      const std::string entry = text::Trim(inside.substr(from, comma - from));
      const std::string word = entry.substr(0, entry.find_first_of(" \t\r\n"));
      if (!word.empty() && !reg.empty()) access.emplace(word, reg);
      from = comma + 1;
    }
    at = close + 1;
  }
  return access;
}

bool BitPatternMatches(std::string_view pattern, std::string_view bits, size_t skip) {
  if (pattern.size() != bits.size()) return false;
  for (size_t k = skip; k < pattern.size(); ++k) {
    if (pattern[k] != 'X' && pattern[k] != bits[k]) return false;
  }
  return true;
}

bool IDCodeMatchesBSDL(const std::string& bsdlIDCode, const std::string& chainIDCode) {
  uint32_t value = 0;
  const char* end = chainIDCode.data() + chainIDCode.size();
  if (chainIDCode.size() != 8 || std::from_chars(chainIDCode.data(), end, value, 16).ptr != end) {
    return false;
  }
  std::string bits;
  for (size_t k = kIDCodeBits; k-- > 0;) bits += ((value >> k) & 1u) != 0 ? '1' : '0';
  return BitPatternMatches(bsdlIDCode, bits, kVersionBits);
}
