/*
 * Implements each coPinloom member by passing its body as a lambda to Run, which hands it to
 * RunAutomationCall together with the member's name. The bodies work on the target's BSDL window,
 * cell list, combo boxes, menu item and scan engine, or call the same click handlers the buttons
 * use. Index arguments go through CheckIndex, which raises Unexpected with the valid range. The
 * cell-list getters share CellText, which picks the column through a member pointer. The bit
 * accessors address the scan engine's write and read areas directly, with their sizes taken from
 * kReadAreaOffset and kReadAreaSize.
 */
#include "automation/comPinloom.h"

#include <utility>

#include "automation/automation_call.h"
#include "automation/automation_error.h"
#include "automation/automation_target.h"
#include "automation/com_server.h"
#include "bscan/pin_addressing.h"
#include "bsdl/uBSDLFileInterpreter.h"
#include "controls/controls.h"
#include "jtag/scan_engine.h"
#include "platform/bit_ops.h"
#include "platform/version_info.h"

namespace {

// The sizes of the two areas of the image, in bits.
constexpr int64_t kWriteAreaBits = int64_t{kReadAreaOffset} * 8;
// The write area is every byte before the read area's offset; were that offset 16 bytes, write
// indices would run 0 to 127.
constexpr int64_t kReadAreaBits = int64_t{kReadAreaSize} * 8;

// Index 5 with count 3 gives "Cell list index 5 out of bounds (0 to 2)"; with count 0 the range
// reads "0 to -1". It is marked noreturn, so callers need no value after it.
[[noreturn]] void OutOfRange(const std::string& what, int32_t index, int64_t count) {
  throw EAutomationError(TAutomationFault::Unexpected, what + " index " + std::to_string(index) +
                                                           " out of bounds (0 to " +
                                                           std::to_string(count - 1) + ")");
}

// The count is 64-bit so the bit-area sizes compare without narrowing; negative indices are
// rejected as well.
void CheckIndex(const std::string& what, int32_t index, int64_t count) {
  if (index < 0 || index >= count) OutOfRange(what, index, count);
}

}  // namespace

// The return type follows the body's, so bodies that return nothing also pass through.
template <typename F>
auto TcoPinloom::Run(const char* member, F&& body) -> decltype(body()) {
  return RunAutomationCall(server_, target_, member, std::forward<F>(body));
}

// An empty list yields "" for any index, negative ones included; only a non-empty list checks the
// index before the member pointer reads the row.
std::string TcoPinloom::CellText(int32_t index, std::string (TCellList::*column)(int) const) {
  const TCellList cells = target_.BSDLWindow().CellList();
  if (cells.Empty()) return {};
  CheckIndex("Cell list", index, cells.Count());
  return (cells.*column)(index);
}

// Called from inside bodies that are already running under Run, so it adds no busy check of its
// own.
bool TcoPinloom::Connected() {
  return target_.Connected();
}

// ---- Program and BSDL model ----

std::string TcoPinloom::Get_Version() {
  return Run("Version", [] { return GetAppVersion(); });
}

// Counts the Cells table, not the cell list's rows, so the two can differ.
int32_t TcoPinloom::Get_BSR_Len() {
  return Run("BSR_Len", [this] { return static_cast<int32_t>(target_.BSDLWindow().Cells.size()); });
}

int32_t TcoPinloom::Get_IR_OpCodeCount() {
  return Run("IR_OpCodeCount",
             [this] { return static_cast<int32_t>(target_.BSDLWindow().Instructions.size()); });
}

std::string TcoPinloom::Get_BSDL_Filename() {
  return Run("BSDL_Filename", [this] { return target_.BSDLWindow().BSDLFileName; });
}

void TcoPinloom::Set_BSDL_Filename(const std::string& value) {
  // The pin lists and the Sample/Extest buttons stay as they are (unlike File > open).
  Run("BSDL_Filename", [&] { target_.BSDLWindow().InterpretBSDLFile(value); });
}

// Unlike the cell getters, an index outside the instruction table raises even when the table is
// empty.
std::string TcoPinloom::IR_Name(int32_t Index) {
  return Run("IR_Name", [&] {
    const auto& instructions = target_.BSDLWindow().Instructions;
    CheckIndex("Instruction", Index, static_cast<int64_t>(instructions.size()));
    return instructions[static_cast<size_t>(Index)].Name;
  });
}

// ---- Cell list ----

std::string TcoPinloom::BSDL_CellDirection(int32_t Index) {
  return Run("BSDL_CellDirection", [&] { return CellText(Index, &TCellList::DirectionText); });
}

std::string TcoPinloom::BSDL_CellNum(int32_t Index) {
  return Run("BSDL_CellNum", [&] { return CellText(Index, &TCellList::Num); });
}

std::string TcoPinloom::BSDL_CellType(int32_t Index) {
  return Run("BSDL_CellType", [&] { return CellText(Index, &TCellList::CellType); });
}

std::string TcoPinloom::BSDL_CellPort(int32_t Index) {
  return Run("BSDL_CellPort", [&] { return CellText(Index, &TCellList::Port); });
}

std::string TcoPinloom::BSDL_CellFunction(int32_t Index) {
  return Run("BSDL_CellFunction", [&] { return CellText(Index, &TCellList::Function); });
}

std::string TcoPinloom::BSDL_CellValue(int32_t Index) {
  return Run("BSDL_CellValue", [&] { return CellText(Index, &TCellList::ValueText); });
}

// Whatever the pin lookup returns for an unknown port name is passed back unchanged.
int32_t TcoPinloom::BSDL_CellIndexFromPort(const std::string& Name) {
  return Run("BSDL_CellIndexFromPort", [&] { return target_.Pins().CellIndexFromPort(Name); });
}

void TcoPinloom::BSDL_CellValueWrite(int32_t Index, int32_t Value) {
  // Only the Value column: the pins follow with the next load built from the list.
  Run("BSDL_CellValueWrite", [&] {
    TCellList cells = target_.BSDLWindow().CellList();
    if (cells.Empty()) return;
    CheckIndex("Cell list", Index, cells.Count());
    // Only positive values set the cell; zero and negative values clear it.
    cells.SetValue(Index, Value > 0);
  });
}

// Reports true whenever the handler returns, whatever the scan's outcome; failures reach the
// client only if the handler throws.
TVariant TcoPinloom::BSDL_Sample() {
  return Run("BSDL_Sample", [this] {
    target_.BT_SampleClick();
    return TVariant{true};
  });
}

TVariant TcoPinloom::BSDL_Extest() {
  return Run("BSDL_Extest", [this] {
    target_.bt_ExtestClick();
    return TVariant{true};
  });
}

// ---- Adapter and chain ----

TVariant TcoPinloom::JTAG_OpenDongle() {
  // The connect button toggles the connection, so it is pressed only while disconnected. The
  // result re-reads the state, so a failed connection comes back as false.
  return Run("JTAG_OpenDongle", [this] {
    if (!Connected()) target_.Bt_ConnectClick();
    return TVariant{Connected()};
  });
}

// Presses the toggle only while connected; returns true once no connection remains.
TVariant TcoPinloom::JTAG_CloseDongle() {
  return Run("JTAG_CloseDongle", [this] {
    if (Connected()) target_.Bt_ConnectClick();
    return TVariant{!Connected()};
  });
}

TVariant TcoPinloom::Get_JTAG_Connected() {
  return Run("JTAG_Connected", [this] { return TVariant{Connected()}; });
}

int32_t TcoPinloom::Get_JTAG_SelectChainPosition() {
  return Run("JTAG_SelectChainPosition",
             [this] { return static_cast<int32_t>(target_.cb_jtag_devices().ItemIndex()); });
}

void TcoPinloom::Set_JTAG_SelectChainPosition(int32_t value) {
  // The list's change handler does not run: the status bar and the programming buttons
  // stay as they were, while the next scan already addresses the new position.
  Run("JTAG_SelectChainPosition", [&] { target_.cb_jtag_devices().SetItemIndex(value); });
}

// The chain list's drop-down handler runs only while connected; otherwise the count is taken from
// the list as it stands.
int32_t TcoPinloom::Get_JTAG_ChainCount() {
  return Run("JTAG_ChainCount", [this] {
    if (Connected()) target_.cb_jtag_devices_oldDropDown();
    return static_cast<int32_t>(target_.cb_jtag_devices().Count());
  });
}

// The adapter list's drop-down handler runs only while disconnected, so while connected the count
// is taken from the existing list.
int32_t TcoPinloom::JTAG_ScanDongles() {
  return Run("JTAG_ScanDongles", [this] {
    if (!Connected()) target_.cb_FTDI_DeviceDropDown();
    return static_cast<int32_t>(target_.cb_FTDI_Device().Count());
  });
}

// An out-of-range index returns the text "error" instead of raising; otherwise the list item's
// text is returned as shown.
std::string TcoPinloom::JTAG_IDCode(int32_t Index) {
  return Run("JTAG_IDCode", [&] {
    std::string result = "error";
    const TComboBox& chain = target_.cb_jtag_devices();
    if (Index >= 0 && Index < chain.Count()) result = chain.Items()[static_cast<size_t>(Index)];
    return result;
  });
}

// ---- Scan image and shifting ----

TVariant TcoPinloom::Get_WriteOnly() {
  return Run("WriteOnly", [this] { return TVariant{target_.ItemBSDLCellsWriteOnly().Checked()}; });
}

void TcoPinloom::Set_WriteOnly(const TVariant& value) {
  // The item's click handler does not run; a value that cannot be converted leaves the
  // flag as it was.
  Run("WriteOnly", [&] { target_.ItemBSDLCellsWriteOnly().SetChecked(VariantToBool(value)); });
}

void TcoPinloom::BSDL_ArrayBitValue_Write(int32_t Index, int32_t Value) {
  Run("BSDL_ArrayBitValue_Write", [&] {
    // Bits are checked against the write area's size, not against the length of the current scan.
    CheckIndex("Write area bit", Index, kWriteAreaBits);
    PutBit(target_.ScanEngine().WriteArea(), static_cast<uint32_t>(Index), Value > 0);
  });
}

int32_t TcoPinloom::BSDL_ArrayBitValue_Read(int32_t Index) {
  return Run("BSDL_ArrayBitValue_Read", [&] {
    CheckIndex("Read area bit", Index, kReadAreaBits);
    // Returns 0 or 1, never the raw byte.
    return GetBit(target_.ScanEngine().ReadArea(), static_cast<uint32_t>(Index)) ? 1 : 0;
  });
}

// Shifts with whatever settings the engine holds. A failed shift comes back as false, not as a
// raised error.
TVariant TcoPinloom::BSDL_ShiftCurData() {
  return Run("BSDL_ShiftCurData",
             [this] { return TVariant{target_.ScanEngine().ShiftCurrentData().Ok()}; });
}
