/*
 * Implements the automation conversions from the variant to Boolean, long and text. NumberFromText
 * parses texts that hold numbers. RoundToLong rounds a number bound for a long and raises Overflow
 * outside 32 bits. A text that holds no number raises TypeMismatch.
 */
#include "automation/automation_variant.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "automation/automation_error.h"
#include "platform/text_utils.h"

namespace {

// A text that holds a number: decimal, with an optional sign, fraction and exponent,
// blanks around it allowed.
std::optional<double> NumberFromText(const std::string& text) {
  const std::string trimmed = text::Trim(text);
  std::string_view s = trimmed;
  // from_chars accepts a leading minus but not a plus, so the plus is dropped here; a lone "+"
  // leaves an empty view and is refused.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  // The whole text must be consumed, so "12abc" is refused, as is an empty or blank text. "inf"
  // and "nan" parse, and RoundToLong then rejects them as Overflow.
  if (s.empty() || error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

[[noreturn]] void Mismatch(const TVariant& value, const char* type) {
  throw EAutomationError(
      TAutomationFault::TypeMismatch,
      std::string("Could not convert ") + VariantTypeName(value) + " value " + "to " + type);
}

int32_t RoundToLong(double value) {
  // Example: 2.5 becomes 2 and 3.5 becomes 4; -2147483648.4 rounds to the 32-bit minimum and is
  // kept.
  const double rounded = std::nearbyint(value);  // half to even in the default mode
  if (!std::isfinite(rounded) || rounded < std::numeric_limits<int32_t>::min() ||
      rounded > std::numeric_limits<int32_t>::max()) {
    throw EAutomationError(TAutomationFault::Overflow, "Number out of range for a long");
  }
  return static_cast<int32_t>(rounded);
}

}  // namespace

const char* VariantTypeName(const TVariant& value) {
  constexpr const char* kNames[] = {"Empty", "Boolean", "Integer", "Real", "String"};
  // Indexed by the variant's alternative index, so the names follow the order of TVariant's
  // alternatives.
  return kNames[value.index()];
}

bool VariantToBool(const TVariant& value) {
  if (const auto* b = std::get_if<bool>(&value)) return *b;
  if (const auto* i = std::get_if<int64_t>(&value)) return *i != 0;
  if (const auto* d = std::get_if<double>(&value)) return *d != 0;
  if (const auto* s = std::get_if<std::string>(&value)) {
    const std::string word = text::UpperCase(text::Trim(*s));
    if (word == "TRUE") return true;
    if (word == "FALSE") return false;
    // A text that is neither word is tried as a number, so " 0 " gives false.
    if (const std::optional<double> number = NumberFromText(*s)) return *number != 0;
    throw EAutomationError(TAutomationFault::TypeMismatch,
                           "Could not convert the text \"" + *s + "\" to a Boolean");
  }
  return false;
}

int32_t VariantToLong(const TVariant& value) {
  // True becomes -1, the automation value of a true Boolean.
  if (const auto* b = std::get_if<bool>(&value)) return *b ? -1 : 0;
  // The int64_t is range-checked through double, and values beyond 32 bits raise Overflow.
  if (const auto* i = std::get_if<int64_t>(&value)) return RoundToLong(static_cast<double>(*i));
  if (const auto* d = std::get_if<double>(&value)) return RoundToLong(*d);
  if (const auto* s = std::get_if<std::string>(&value)) {
    if (const std::optional<double> number = NumberFromText(*s)) return RoundToLong(*number);
    Mismatch(value, "a long");
  }
  // Only Empty reaches this point.
  return 0;
}

std::string VariantToText(const TVariant& value) {
  if (const auto* b = std::get_if<bool>(&value)) return *b ? "-1" : "0";
  if (const auto* i = std::get_if<int64_t>(&value)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&value)) {
    char buffer[32];
    // to_chars without a precision writes the shortest text that reads back as the same double, so
    // 0.1 becomes "0.1".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, *d);
    return std::string(buffer, result.ptr);
  }
  if (const auto* s = std::get_if<std::string>(&value)) return *s;
  return {};
}
