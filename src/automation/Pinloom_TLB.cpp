/*
 * Holds the member table of IcoPinloom and the dispatch built on it. Each entry pairs a slot,
 * DISPID, name, kind, parameters, result and help string with a function that unpacks the
 * arguments and calls the matching interface method. GetIDsOfNames maps a member name and its
 * parameter names to the DISPID and parameter positions. Invoke picks the entry by DISPID and kind
 * bit. CallMember then checks the argument count, converts each argument to its parameter type and
 * calls the entry, so the unpacking helpers can rely on the converted types.
 */
#include "automation/Pinloom_TLB.h"

#include <algorithm>

#include "automation/automation_error.h"
#include "platform/text_utils.h"

namespace {

using T = TAutomationType;
// The result of members that return nothing, of type Void.
constexpr TParamInfo kNone{"", T::Void};
constexpr TParamInfo kIndex{"Index", T::Long};
constexpr TParamInfo kLongValue{"Value", T::Long};
constexpr TParamInfo kTextValue{"Value", T::BStr};
constexpr TParamInfo kVariantValue{"Value", T::Variant};
constexpr TParamInfo kRet{"Ret", T::BStr};
constexpr TParamInfo kVariantRet{"Ret", T::Variant};

// The converted arguments, by the parameter types.
int32_t Long(const TVariant& arg) {
  // Valid only after Converted has turned a Long argument into int64_t, otherwise std::get throws;
  // the value already fits 32 bits because VariantToLong checked the range.
  return static_cast<int32_t>(std::get<int64_t>(arg));
}
const std::string& Text(const TVariant& arg) {
  // Valid only for BStr parameters, whose arguments Converted has turned into text.
  return std::get<std::string>(arg);
}
// Integer results travel as int64_t, the variant's only integer alternative.
TVariant Result(int32_t value) {
  return int64_t{value};
}
TVariant Result(std::string value) {
  return value;
}

// A property's get and put share a DISPID (204, 219, 222) and differ only in kind, so a lookup by
// DISPID alone can find either of them.
const std::vector<TMemberInfo> kMembers{
    {1,
     201,
     "Version",
     kPropertyGet,
     {},
     kTextValue,
     "",
     [](IcoPinloom& o, const TArgs&) { return Result(o.Get_Version()); }},
    {2,
     202,
     "BSR_Len",
     kPropertyGet,
     {},
     kLongValue,
     "returns the bit-length of the boundary scan register",
     [](IcoPinloom& o, const TArgs&) { return Result(o.Get_BSR_Len()); }},
    {3,
     203,
     "IR_OpCodeCount",
     kPropertyGet,
     {},
     kLongValue,
     "Count of boundary scan instruction opcodes",
     [](IcoPinloom& o, const TArgs&) { return Result(o.Get_IR_OpCodeCount()); }},
    {4,
     204,
     "BSDL_Filename",
     kPropertyGet,
     {},
     kTextValue,
     "",
     [](IcoPinloom& o, const TArgs&) { return Result(o.Get_BSDL_Filename()); }},
    {5,
     204,
     "BSDL_Filename",
     kPropertyPut,
     {{"value", T::BStr}},
     kNone,
     "",
     [](IcoPinloom& o, const TArgs& a) {
       o.Set_BSDL_Filename(Text(a[0]));
       return TVariant{};
     }},
    {6,
     205,
     "IR_Name",
     kMethod,
     {kIndex},
     kRet,
     "returns the instruction name of the selected index",
     [](IcoPinloom& o, const TArgs& a) { return Result(o.IR_Name(Long(a[0]))); }},
    {7,
     206,
     "BSDL_CellDirection",
     kMethod,
     {kIndex},
     {"Rest", T::BStr},
     "",
     [](IcoPinloom& o, const TArgs& a) { return Result(o.BSDL_CellDirection(Long(a[0]))); }},
    {8,
     207,
     "BSDL_CellNum",
     kMethod,
     {kIndex},
     kTextValue,
     "",
     [](IcoPinloom& o, const TArgs& a) { return Result(o.BSDL_CellNum(Long(a[0]))); }},
    {9,
     208,
     "BSDL_CellType",
     kMethod,
     {kIndex},
     kTextValue,
     "",
     [](IcoPinloom& o, const TArgs& a) { return Result(o.BSDL_CellType(Long(a[0]))); }},
    {10,
     209,
     "BSDL_CellPort",
     kMethod,
     {kIndex},
     kTextValue,
     "",
     [](IcoPinloom& o, const TArgs& a) { return Result(o.BSDL_CellPort(Long(a[0]))); }},
    {11,
     210,
     "BSDL_CellFunction",
     kMethod,
     {kIndex},
     kTextValue,
     "",
     [](IcoPinloom& o, const TArgs& a) { return Result(o.BSDL_CellFunction(Long(a[0]))); }},
    {12,
     211,
     "BSDL_CellValue",
     kMethod,
     {kIndex},
     kTextValue,
     "",
     [](IcoPinloom& o, const TArgs& a) { return Result(o.BSDL_CellValue(Long(a[0]))); }},
    {13,
     212,
     "BSDL_CellIndexFromPort",
     kMethod,
     {{"Name", T::BStr}},
     kLongValue,
     "",
     [](IcoPinloom& o, const TArgs& a) { return Result(o.BSDL_CellIndexFromPort(Text(a[0]))); }},
    {14,
     213,
     "BSDL_CellValueWrite",
     kMethod,
     {kIndex, kLongValue},
     kNone,
     "",
     [](IcoPinloom& o, const TArgs& a) {
       o.BSDL_CellValueWrite(Long(a[0]), Long(a[1]));
       return TVariant{};
     }},
    {15,
     214,
     "BSDL_Sample",
     kMethod,
     {},
     kVariantRet,
     "",
     [](IcoPinloom& o, const TArgs&) { return o.BSDL_Sample(); }},
    {16,
     215,
     "BSDL_Extest",
     kMethod,
     {},
     kVariantRet,
     "",
     [](IcoPinloom& o, const TArgs&) { return o.BSDL_Extest(); }},
    {17,
     216,
     "JTAG_OpenDongle",
     kMethod,
     {},
     kVariantRet,
     "",
     [](IcoPinloom& o, const TArgs&) { return o.JTAG_OpenDongle(); }},
    {18,
     217,
     "JTAG_CloseDongle",
     kMethod,
     {},
     kVariantRet,
     "",
     [](IcoPinloom& o, const TArgs&) { return o.JTAG_CloseDongle(); }},
    {19,
     218,
     "JTAG_Connected",
     kPropertyGet,
     {},
     kVariantValue,
     "",
     [](IcoPinloom& o, const TArgs&) { return o.Get_JTAG_Connected(); }},
    {20,
     219,
     "JTAG_SelectChainPosition",
     kPropertyGet,
     {},
     kLongValue,
     "",
     [](IcoPinloom& o, const TArgs&) { return Result(o.Get_JTAG_SelectChainPosition()); }},
    {21,
     219,
     "JTAG_SelectChainPosition",
     kPropertyPut,
     {{"value", T::Long}},
     kNone,
     "",
     [](IcoPinloom& o, const TArgs& a) {
       o.Set_JTAG_SelectChainPosition(Long(a[0]));
       return TVariant{};
     }},
    {22,
     220,
     "JTAG_ChainCount",
     kPropertyGet,
     {},
     kLongValue,
     "",
     [](IcoPinloom& o, const TArgs&) { return Result(o.Get_JTAG_ChainCount()); }},
    {23,
     221,
     "JTAG_ScanDongles",
     kMethod,
     {},
     {"Count", T::Long},
     "",
     [](IcoPinloom& o, const TArgs&) { return Result(o.JTAG_ScanDongles()); }},
    {24,
     222,
     "WriteOnly",
     kPropertyGet,
     {},
     kVariantValue,
     "",
     [](IcoPinloom& o, const TArgs&) { return o.Get_WriteOnly(); }},
    {25,
     222,
     "WriteOnly",
     kPropertyPut,
     {{"value", T::Variant}},
     kNone,
     "",
     [](IcoPinloom& o, const TArgs& a) {
       // The Variant parameter reaches the member as the client sent it, unconverted.
       o.Set_WriteOnly(a[0]);
       return TVariant{};
     }},
    {26,
     223,
     "BSDL_ArrayBitValue_Write",
     kMethod,
     {kIndex, kLongValue},
     kNone,
     "",
     [](IcoPinloom& o, const TArgs& a) {
       o.BSDL_ArrayBitValue_Write(Long(a[0]), Long(a[1]));
       return TVariant{};
     }},
    {27,
     224,
     "BSDL_ArrayBitValue_Read",
     kMethod,
     {kIndex},
     kLongValue,
     "",
     [](IcoPinloom& o, const TArgs& a) { return Result(o.BSDL_ArrayBitValue_Read(Long(a[0]))); }},
    {28,
     225,
     "BSDL_ShiftCurData",
     kMethod,
     {},
     kVariantRet,
     "",
     [](IcoPinloom& o, const TArgs&) { return o.BSDL_ShiftCurData(); }},
    {29,
     226,
     "JTAG_IDCode",
     kMethod,
     {kIndex},
     kRet,
     "",
     [](IcoPinloom& o, const TArgs& a) { return Result(o.JTAG_IDCode(Long(a[0]))); }},
};

// Example: "bsdl_sample" matches "BSDL_Sample".
bool SameName(const std::string& a, const char* b) {
  return text::UpperCase(a) == text::UpperCase(b);
}

// The argument as the parameter type wants it.
TVariant Converted(const TVariant& arg, TAutomationType type) {
  // Long and BStr arguments go through the automation conversions, which may raise TypeMismatch or
  // Overflow; Variant arguments pass unchanged. Example: the text " 3.5 " for a Long becomes
  // int64_t 4, rounded half to even.
  switch (type) {
    case T::Long:
      return int64_t{VariantToLong(arg)};
    case T::BStr:
      return VariantToText(arg);
    case T::Variant:
    case T::Void:
      break;
  }
  return arg;
}

}  // namespace

const std::vector<TMemberInfo>& IcoPinloomMembers() {
  return kMembers;
}

std::vector<int32_t> GetIDsOfNames(const std::vector<std::string>& names) {
  // An empty list has no member name to look up.
  if (names.empty()) throw EAutomationError(TAutomationFault::UnknownName, "No name given");
  // find_if takes the first entry with the name, so a property yields the get's entry, whose
  // DISPID the put shares.
  const auto member = std::find_if(kMembers.begin(), kMembers.end(), [&](const TMemberInfo& m) {
    return SameName(names[0], m.Name);
  });
  if (member == kMembers.end()) {
    throw EAutomationError(TAutomationFault::UnknownName, "Unknown name: " + names[0]);
  }
  // The result holds one ID per name, with the member's DISPID first.
  std::vector<int32_t> ids{member->DispId};
  std::vector<std::string> unknown;
  for (size_t n = 1; n < names.size(); ++n) {
    // A parameter name is looked up among the members that share the DISPID (a
    // property's get and put), and gets its position.
    int32_t id = -1;
    // Get and put entries are both searched, and the first match is kept because the inner loop
    // stops once id is set. Example: for "JTAG_SelectChainPosition" with "value", only the put has
    // a parameter, so the id is 0.
    for (const TMemberInfo& m : kMembers) {
      if (m.DispId != member->DispId) continue;
      for (size_t p = 0; p < m.Params.size() && id < 0; ++p) {
        if (SameName(names[n], m.Params[p].Name)) id = static_cast<int32_t>(p);
      }
    }
    // Unknown names are collected so that the error lists all of them, not only the first.
    if (id < 0) unknown.push_back(names[n]);
    ids.push_back(id);
  }
  if (!unknown.empty()) {
    std::string list;
    // Example: the unknown names "a" and "b" give "a, b".
    for (const std::string& name : unknown) list += (list.empty() ? "" : ", ") + name;
    throw EAutomationError(TAutomationFault::UnknownName,
                           "Unknown parameter name of " + std::string(member->Name) + ": " + list);
  }
  return ids;
}

TVariant CallMember(IcoPinloom& object, const TMemberInfo& member, const TArgs& args) {
  // There are no optional parameters: the count must match exactly, and it is checked before any
  // conversion runs.
  if (args.size() != member.Params.size()) {
    throw EAutomationError(TAutomationFault::BadParamCount,
                           std::string(member.Name) + " takes " +
                               std::to_string(member.Params.size()) + " argument(s), not " +
                               std::to_string(args.size()));
  }
  // The caller's arguments stay untouched; the entry's function receives converted copies.
  TArgs converted;
  converted.reserve(args.size());
  for (size_t n = 0; n < args.size(); ++n) {
    converted.push_back(Converted(args[n], member.Params[n].Type));
  }
  // Whatever the member raises passes through unchanged.
  return member.Call(object, converted);
}

TVariant Invoke(IcoPinloom& object, int32_t dispId, uint16_t flags, const TArgs& args) {
  const auto member = std::find_if(kMembers.begin(), kMembers.end(), [&](const TMemberInfo& m) {
    // Kind is a single bit while flags may carry several. Example: flags 4 with DISPID 204 finds
    // only the put entry, slot 5, while flags 2 finds the get, slot 4.
    return m.DispId == dispId && (m.Kind & flags) != 0;
  });
  if (member == kMembers.end()) {
    throw EAutomationError(
        TAutomationFault::MemberNotFound,
        "No member with DISPID " + std::to_string(dispId) + " for flags " + std::to_string(flags));
  }
  return CallMember(object, *member, args);
}
