#pragma once
// The type library of the automation object: the library, its interfaces and class,
// the interface IcoPinloom with its members in slot order, and the member table that
// every transport serves from (names, DISPIDs, kinds, types, help strings), with the
// dispatch by name and DISPID built on it.

#include <cstdint>
#include <string>
#include <vector>

#include "automation/automation_variant.h"

// ---- Library, interfaces, class ----
constexpr const char* kLibraryName = "Pinloom";
constexpr const char* kLibraryVersion = "1.0";
constexpr const char* kLibraryHelp = "Pinloom Bibliothek";
constexpr const char* kInterfaceName = "IcoPinloom";
constexpr const char* kInterfaceHelp = "Dispatch-Schnittstelle für coPinloom-Objekt";
constexpr const char* kEventInterfaceName = "IcoPinloomEvents";
constexpr const char* kEventInterfaceHelp = "Ereignis-Schnittstelle für coPinloom-Objekt";
constexpr const char* kClassName = "coPinloom";
constexpr const char* kClassHelp = "coPinloom Objekt";
// The programmatic identifier: library name, a point, class name.
constexpr const char* kProgID = "Pinloom.coPinloom";

// ---- The interface, slot by slot ----
// Results are returned; a failure is raised as EAutomationError.
class IcoPinloom {
 public:
  virtual ~IcoPinloom() = default;
  virtual std::string Get_Version() = 0;
  virtual int32_t Get_BSR_Len() = 0;
  virtual int32_t Get_IR_OpCodeCount() = 0;
  virtual std::string Get_BSDL_Filename() = 0;
  virtual void Set_BSDL_Filename(const std::string& value) = 0;
  virtual std::string IR_Name(int32_t Index) = 0;
  virtual std::string BSDL_CellDirection(int32_t Index) = 0;
  virtual std::string BSDL_CellNum(int32_t Index) = 0;
  virtual std::string BSDL_CellType(int32_t Index) = 0;
  virtual std::string BSDL_CellPort(int32_t Index) = 0;
  virtual std::string BSDL_CellFunction(int32_t Index) = 0;
  virtual std::string BSDL_CellValue(int32_t Index) = 0;
  virtual int32_t BSDL_CellIndexFromPort(const std::string& Name) = 0;
  virtual void BSDL_CellValueWrite(int32_t Index, int32_t Value) = 0;
  virtual TVariant BSDL_Sample() = 0;
  virtual TVariant BSDL_Extest() = 0;
  virtual TVariant JTAG_OpenDongle() = 0;
  virtual TVariant JTAG_CloseDongle() = 0;
  virtual TVariant Get_JTAG_Connected() = 0;
  virtual int32_t Get_JTAG_SelectChainPosition() = 0;
  virtual void Set_JTAG_SelectChainPosition(int32_t value) = 0;
  virtual int32_t Get_JTAG_ChainCount() = 0;
  virtual int32_t JTAG_ScanDongles() = 0;
  virtual TVariant Get_WriteOnly() = 0;
  virtual void Set_WriteOnly(const TVariant& value) = 0;
  virtual void BSDL_ArrayBitValue_Write(int32_t Index, int32_t Value) = 0;
  virtual int32_t BSDL_ArrayBitValue_Read(int32_t Index) = 0;
  virtual TVariant BSDL_ShiftCurData() = 0;
  virtual std::string JTAG_IDCode(int32_t Index) = 0;
};

// ---- The member table ----
// The invocation kinds, as bits of the dispatch flags.
enum TMemberKind : uint16_t { kMethod = 1, kPropertyGet = 2, kPropertyPut = 4 };
enum class TAutomationType { Void, Long, BStr, Variant };

struct TParamInfo {
  const char* Name;
  TAutomationType Type;
};

// The arguments of a call, already converted to the parameter types.
using TArgs = std::vector<TVariant>;

struct TMemberInfo {
  int Slot;
  int32_t DispId;
  const char* Name;
  TMemberKind Kind;
  std::vector<TParamInfo> Params;
  TParamInfo Result;  // Type Void when there is none
  const char* HelpString;
  TVariant (*Call)(IcoPinloom& object, const TArgs& args);
};

// The 29 members in slot order.
const std::vector<TMemberInfo>& IcoPinloomMembers();

// The DISPIDs of a member name (first) and of its parameter names (the parameters'
// positions), all compared without regard to case. Raises UnknownName naming every
// name that is not found.
std::vector<int32_t> GetIDsOfNames(const std::vector<std::string>& names);

// Calls the member with the DISPID whose kind is among `flags`, with the arguments in
// parameter order, each converted to its parameter's type. Returns the result (Empty
// for a member without one). Raises MemberNotFound, BadParamCount, TypeMismatch or
// Overflow before the member runs, and whatever the member raises.
TVariant Invoke(IcoPinloom& object, int32_t dispId, uint16_t flags, const TArgs& args);

// Calls the member with arguments converted to its parameter types.
TVariant CallMember(IcoPinloom& object, const TMemberInfo& member, const TArgs& args);
