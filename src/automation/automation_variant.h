#pragma once
// The automation variant: the value a VARIANT parameter or result carries, and the
// automation conversion rules between it and the member types (long, BSTR, Boolean).

#include <cstdint>
#include <string>
#include <variant>

// Empty, a Boolean, an integer, a real number or a text. Integers of every width a
// client sends arrive as Integer; the conversions check the range of the target type.
using TVariant = std::variant<std::monostate, bool, int64_t, double, std::string>;

// The conversions raise EAutomationError (TypeMismatch or Overflow) when the value
// cannot be converted.
//   to Boolean: a Boolean unchanged; a number true when not 0; a text holding "True" or
//     "False" (any case, blanks around it) or a number; Empty is false.
//   to long: a Boolean as -1 or 0; a number rounded half to even; a text holding a
//     number; Empty is 0. Values outside the 32-bit range overflow.
//   to text: a Boolean as "-1" or "0" (the conversion without the alphabetic Boolean
//     flag); a number in decimal; Empty as "".
bool VariantToBool(const TVariant& value);
int32_t VariantToLong(const TVariant& value);
std::string VariantToText(const TVariant& value);

// The name of the value's type, for messages ("Empty", "Boolean", ...).
const char* VariantTypeName(const TVariant& value);
