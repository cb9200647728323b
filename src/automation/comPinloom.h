#pragma once
// The automation object coPinloom. It has no state of its own: every member works on
// the running program's state through the automation target, reading the same
// controls and running the same handlers as the user's buttons. Each member traps any
// failure and raises it as EAutomationError (Unexpected, with the failure's text);
// while a run, a BSDL parse or another automation call is in progress it refuses with Busy.

#include <functional>
#include <string>

#include "automation/Pinloom_TLB.h"

class TAutomationTarget;
class TComServer;
class TCellList;

class TcoPinloom final : public IcoPinloom {
 public:
  TcoPinloom(TComServer& server, TAutomationTarget& target) : server_(server), target_(target) {}

  std::string Get_Version() override;
  int32_t Get_BSR_Len() override;
  int32_t Get_IR_OpCodeCount() override;
  std::string Get_BSDL_Filename() override;
  void Set_BSDL_Filename(const std::string& value) override;
  std::string IR_Name(int32_t Index) override;
  std::string BSDL_CellDirection(int32_t Index) override;
  std::string BSDL_CellNum(int32_t Index) override;
  std::string BSDL_CellType(int32_t Index) override;
  std::string BSDL_CellPort(int32_t Index) override;
  std::string BSDL_CellFunction(int32_t Index) override;
  std::string BSDL_CellValue(int32_t Index) override;
  int32_t BSDL_CellIndexFromPort(const std::string& Name) override;
  void BSDL_CellValueWrite(int32_t Index, int32_t Value) override;
  TVariant BSDL_Sample() override;
  TVariant BSDL_Extest() override;
  TVariant JTAG_OpenDongle() override;
  TVariant JTAG_CloseDongle() override;
  TVariant Get_JTAG_Connected() override;
  int32_t Get_JTAG_SelectChainPosition() override;
  void Set_JTAG_SelectChainPosition(int32_t value) override;
  int32_t Get_JTAG_ChainCount() override;
  int32_t JTAG_ScanDongles() override;
  TVariant Get_WriteOnly() override;
  void Set_WriteOnly(const TVariant& value) override;
  void BSDL_ArrayBitValue_Write(int32_t Index, int32_t Value) override;
  int32_t BSDL_ArrayBitValue_Read(int32_t Index) override;
  TVariant BSDL_ShiftCurData() override;
  std::string JTAG_IDCode(int32_t Index) override;

 private:
  // Runs a member's body: refuses while busy, marks the call in progress, and turns
  // any failure into Unexpected with its text.
  template <typename F>
  auto Run(const char* member, F&& body) -> decltype(body());

  // One column of a cell-list row; "" while the list is empty.
  std::string CellText(int32_t index, std::string (TCellList::*column)(int) const);
  bool Connected();

  TComServer& server_;
  TAutomationTarget& target_;
};
