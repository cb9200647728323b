// The automation object without a transport: the conversion rules, the start
// switches, the dispatch by name and DISPID, the members that only the program's own
// state shows, refusals during a run or another call, and the server's lifetime and
// close question. The members' behaviour as clients see it is checked over D-Bus
// (dbus_test.py).

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include "app/form_automation.h"
#include "automation/automation_error.h"
#include "automation/chain_automation.h"
#include "automation/comPinloom.h"
#include "automation/com_server.h"
#include "platform/paths.h"
#include "support/demo_board_fixture.h"

namespace {

// The fault a call raises, nothing when it succeeds.
template <typename F>
std::optional<TAutomationFault> FaultOf(F&& call, std::string* message = nullptr) {
  // Any other exception type passes through to the test framework. A normal return yields nullopt,
  // and message is only written when a fault is caught.
  try {
    call();
  } catch (const EAutomationError& e) {
    if (message != nullptr) *message = e.what();
    return e.Fault();
  }
  return std::nullopt;
}

// Each row gives an input, then its boolean result or fault, its 32-bit result or fault, and its
// text. True converts to -1. Reals round half to even (2.5 to 2, 3.5 to 4, " -12.5 " to -12).
// Values outside 32 bits raise Overflow while still converting to true. "True" and " false "
// convert to booleans but not to numbers, and "+3e1" parses as 30.
TEST(AutomationVariant, ConversionsFollowTheAutomationRules) {
  using F = TAutomationFault;
  struct Case {
    TVariant value;
    std::variant<bool, F> boolean;
    std::variant<int32_t, F> number;
    std::string text;
  };
  const std::vector<Case> cases{
      {TVariant{}, false, 0, ""},
      {true, true, -1, "-1"},
      {false, false, 0, "0"},
      {int64_t{7}, true, 7, "7"},
      {int64_t{0}, false, 0, "0"},
      {int64_t{1} << 40, true, F::Overflow, "1099511627776"},
      {2.5, true, 2, "2.5"},  // half to even
      {3.5, true, 4, "3.5"},
      {-0.0, false, 0, "-0"},
      {std::string("True"), true, F::TypeMismatch, "True"},
      {std::string(" false "), false, F::TypeMismatch, " false "},
      {std::string("1"), true, 1, "1"},
      {std::string(" -12.5 "), true, -12, " -12.5 "},
      {std::string("0"), false, 0, "0"},
      {std::string("+3e1"), true, 30, "+3e1"},
      {std::string("maybe"), F::TypeMismatch, F::TypeMismatch, "maybe"},
      {std::string(""), F::TypeMismatch, F::TypeMismatch, ""},
      {std::string("5000000000"), true, F::Overflow, "5000000000"},
  };
  for (const Case& c : cases) {
    // The label uses the text conversion and the type name, so a failing row names its input.
    const std::string label = VariantToText(c.value) + " (" + VariantTypeName(c.value) + ")";
    // Each expected column holds either a value or a fault, and get_if picks whether the call is
    // compared directly or run through FaultOf.
    if (const auto* b = std::get_if<bool>(&c.boolean)) {
      EXPECT_EQ(VariantToBool(c.value), *b) << label;
    } else {
      EXPECT_EQ(FaultOf([&] { VariantToBool(c.value); }), std::get<F>(c.boolean)) << label;
    }
    if (const auto* n = std::get_if<int32_t>(&c.number)) {
      EXPECT_EQ(VariantToLong(c.value), *n) << label;
    } else {
      EXPECT_EQ(FaultOf([&] { VariantToLong(c.value); }), std::get<F>(c.number)) << label;
    }
    EXPECT_EQ(VariantToText(c.value), c.text) << label;
  }
}

// Switches are matched in any case after one dash or a slash. EMBEDDING counts as Automation, and
// a registration switch outranks -automation. Arguments that are not switches stay in Others in
// their order, including "--automation", a bare word, a suffixed name, a lone dash and "-platform
// offscreen".
TEST(AutomationServer, StartSwitchesInAnyCaseBehindDashOrSlash) {
  using S = TServerStart;
  struct Case {
    std::vector<std::string> args;
    S start;
    std::vector<std::string> others;
  };
  for (const Case& c : std::vector<Case>{
           {{}, S::Normal, {}},
           {{"-Automation"}, S::Automation, {}},
           {{"/EMBEDDING", "-platform", "offscreen"}, S::Automation, {"-platform", "offscreen"}},
           {{"/regserver"}, S::RegServer, {}},
           {{"-RegServer", "-UnRegServer"}, S::UnregServer, {}},
           {{"-automation", "/RegServer"}, S::RegServer, {}},
           {{"--automation", "Automation", "-Automation2", "-"},
            S::Normal,
            {"--automation", "Automation", "-Automation2", "-"}},
       }) {
    const TStartSwitches found = FindStartSwitches(c.args);
    EXPECT_EQ(found.Start, c.start) << ::testing::PrintToString(c.args);
    EXPECT_EQ(found.Others, c.others) << ::testing::PrintToString(c.args);
  }
}

// Two objects are created. Releasing the first never asks to end the program. Releasing the last
// returns true only when the server was started for automation, and the count goes back to zero
// either way.
TEST(AutomationServer, ProgramStartedByAClientEndsWithItsLastObject) {
  for (const TServerStart start : {TServerStart::Normal, TServerStart::Automation}) {
    TComServer server(start);
    server.ObjectCreated();
    server.ObjectCreated();
    EXPECT_FALSE(server.ObjectReleased());
    EXPECT_EQ(server.ObjectReleased(), start == TServerStart::Automation);
    EXPECT_EQ(server.ObjectCount(), 0);
  }
}

// The automation object on the main window, connected to the demo board with its
// microcontroller chosen.
class AutomationTest : public DemoBoardFixture {
 protected:
  // Members are built in declaration order, and object takes server and target by reference, so
  // these three lines must stay in this order.
  TComServer server{TServerStart::Normal};
  TFormAutomationTarget target{form, *Frm_BSDLFile};
  TcoPinloom object{server, target};

  static std::string Demo(const char* file) { return DemoDirectory() + file; }
};

// Name lookup ignores case. It returns the member's DISPID followed by each parameter's position,
// so for bsdl_cellvaluewrite "index" is 0 and "VALUE" is 1. An unknown member or parameter gives
// UnknownName, and the message names the member and the bad parameter.
TEST_F(AutomationTest, DispatchByNameAndDispId) {
  EXPECT_EQ(GetIDsOfNames({"BSR_Len"}), std::vector<int32_t>{202});
  EXPECT_EQ(GetIDsOfNames({"bsdl_cellvaluewrite", "VALUE", "index"}),
            (std::vector<int32_t>{213, 1, 0}));
  EXPECT_EQ(GetIDsOfNames({"WriteOnly", "value"}), (std::vector<int32_t>{222, 0}));
  std::string message;
  EXPECT_EQ(FaultOf([] { GetIDsOfNames({"BSR_Length"}); }, &message),
            TAutomationFault::UnknownName);
  EXPECT_EQ(FaultOf(
                [] {
                  GetIDsOfNames({"IR_Name", "Index", "Count"});
                },
                &message),
            TAutomationFault::UnknownName);
  EXPECT_EQ(message, "Unknown parameter name of IR_Name: Count");

  object.Set_BSDL_Filename(Demo("pl_mcu100.bsd"));
  EXPECT_EQ(Invoke(object, 202, kPropertyGet, {}), TVariant{int64_t{122}});
  // A property get is also accepted when the method flag is set alongside it.
  EXPECT_EQ(Invoke(object, 202, kMethod | kPropertyGet, {}), TVariant{int64_t{122}});
  // Arguments are converted to the parameter types.
  EXPECT_EQ(Invoke(object, 209, kMethod, {std::string(" 74 ")}), TVariant{std::string("TOUT0")});
  // DISPID 213 is bsdl_cellvaluewrite from the lookup above. Both arguments, including the string
  // "2", are converted to its parameter types before the call.
  EXPECT_EQ(Invoke(object, 213, kMethod, {int64_t{3}, std::string("2")}), TVariant{});
  EXPECT_EQ(object.BSDL_CellValue(3), "1");
  // DISPID 222 is WriteOnly, and the string "True" is turned into the boolean true.
  EXPECT_EQ(Invoke(object, 222, kPropertyPut, {std::string("True")}), TVariant{});
  EXPECT_EQ(Invoke(object, 222, kPropertyGet, {}), TVariant{true});

  using F = TAutomationFault;
  struct Case {
    int32_t dispId;
    uint16_t flags;
    TArgs args;
    F fault;
  };
  // Each row gives a DISPID, the call flags, the arguments and the expected fault. The rows cover
  // a DISPID with no member, the wrong call kind, the wrong argument count, a non-numeric string,
  // and 2 to the 33rd, which overflows 32 bits.
  for (const Case& c : std::vector<Case>{
           {200, kMethod, {}, F::MemberNotFound},
           {202, kMethod, {}, F::MemberNotFound},  // a property get is not a method
           {202, kPropertyPut, {int64_t{1}}, F::MemberNotFound},
           {209, kMethod, {}, F::BadParamCount},
           {209, kMethod, {int64_t{1}, int64_t{2}}, F::BadParamCount},
           {209, kMethod, {std::string("x")}, F::TypeMismatch},
           {209, kMethod, {int64_t{1} << 33}, F::Overflow},
           {222, kPropertyPut, {std::string("maybe")}, F::Unexpected},  // converted by the member
       }) {
    EXPECT_EQ(FaultOf([&] { Invoke(object, c.dispId, c.flags, c.args); }), c.fault)
        << c.dispId << " flags " << c.flags;
  }
  // The failed put of "maybe" leaves the earlier true in place.
  EXPECT_EQ(object.Get_WriteOnly(), TVariant{true});
}

// Setting the filename through automation parses the file into the cell model, which now has 34
// cells for pl_iox16. The form's pin lists keep the microcontroller's ports and BT_Sample stays
// disabled.
TEST_F(AutomationTest, BSDLFilenameRefillsTheCellListButNotThePinLists) {
  form.LoadBSDLFile(Demo("pl_mcu100.bsd"));
  const std::vector<std::string> mcuPorts = form.combo_spi_flasher_sck.Items();
  form.BT_Sample.SetEnabled(false);

  object.Set_BSDL_Filename(Demo("pl_iox16.bsd"));
  EXPECT_EQ(object.Get_BSR_Len(), 34);
  EXPECT_EQ(object.Get_BSDL_Filename(), Demo("pl_iox16.bsd"));
  // Port lookup through automation ignores case and gives the same index as the form's lookup.
  EXPECT_EQ(object.BSDL_CellIndexFromPort("p00"), form.CellIndexFromPort("P00"));
  EXPECT_NE(object.BSDL_CellIndexFromPort("p00"), -1);
  EXPECT_EQ(form.combo_spi_flasher_sck.Items(), mcuPorts);
  EXPECT_FALSE(form.BT_Sample.Enabled());
  EXPECT_EQ(LogMessages().back(), "BSDL-> End Parsing: " + Demo("pl_iox16.bsd"));
}

// A malformed BSDL file is written to the temp directory. Its parse failure reaches the client as
// Unexpected with the parser's own text, and no error or message box is shown to the host.
TEST_F(AutomationTest, FailuresReachTheClientWithTheirTextAndNothingIsShown) {
  const std::string bad =
      (std::filesystem::temp_directory_path() / "pinloom_automation_bad.bsd").string();
  std::ofstream(bad) << "attribute BOUNDARY_LENGTH of X : entity is 1;\n"
                        "attribute BOUNDARY_REGISTER of X : entity is \"0(BC_1, A, INPUT, X)\";\n";
  std::string message;
  EXPECT_EQ(FaultOf([&] { object.Set_BSDL_Filename(bad); }, &message),
            TAutomationFault::Unexpected);
  EXPECT_EQ(message, "'0(BC_1' is not a valid integer value");
  std::remove(bad.c_str());

  object.Set_BSDL_Filename(Demo("pl_mcu100.bsd"));
  // The index equal to the opcode count is one past the last opcode.
  EXPECT_EQ(FaultOf([&] { object.IR_Name(object.Get_IR_OpCodeCount()); }, &message),
            TAutomationFault::Unexpected);
  EXPECT_EQ(FaultOf([&] { object.BSDL_CellType(-1); }), TAutomationFault::Unexpected);
  EXPECT_TRUE(host.Errors.empty());
  EXPECT_TRUE(host.Messages.empty());
}

// Bit n addresses byte n/8, bit n%8, so bit 9 is byte 1 mask 0x02. Writes go to the write area and
// reads come from the read area. The read area begins at image byte 65535, since read[1] is image
// byte 65536.
TEST_F(AutomationTest, ImageBitsAddressTheTwoAreasAndStayInside) {
  uint8_t* write = form.ScanEngine.WriteArea();
  uint8_t* read = form.ScanEngine.ReadArea();
  object.BSDL_ArrayBitValue_Write(9, 1);
  EXPECT_EQ(write[1], 0x02);
  object.BSDL_ArrayBitValue_Write(9, -1);
  EXPECT_EQ(write[1], 0x00);
  read[1] = 0x02;
  EXPECT_EQ(object.BSDL_ArrayBitValue_Read(9), 1);
  EXPECT_EQ(form.ScanEngine.BSRImage()[65536], 0x02);
  EXPECT_EQ(object.BSDL_ArrayBitValue_Read(8), 0);

  // The last bit of each area is the last one a client reaches.
  object.BSDL_ArrayBitValue_Write(8 * 65535 - 1, 1);
  EXPECT_EQ(write[65534], 0x80);
  form.ScanEngine.BSRImage().back() = 0x80;
  EXPECT_EQ(object.BSDL_ArrayBitValue_Read(8 * 65537 - 1), 1);
  const std::vector<uint8_t> before = form.ScanEngine.BSRImage();
  // One step past either end, and -1, raise Unexpected. The comparison below shows that no byte
  // changed.
  for (const int32_t index : {-1, 8 * 65535}) {
    EXPECT_EQ(FaultOf([&] { object.BSDL_ArrayBitValue_Write(index, 1); }),
              TAutomationFault::Unexpected)
        << index;
  }
  for (const int32_t index : {-1, 8 * 65537}) {
    EXPECT_EQ(FaultOf([&] { object.BSDL_ArrayBitValue_Read(index); }), TAutomationFault::Unexpected)
        << index;
  }
  EXPECT_EQ(form.ScanEngine.BSRImage(), before);
}

// The counter pauses between steps and processes messages, and each call made in that pause is
// refused as Busy. The message names the member and what is running, and the image stays
// untouched.
TEST_F(AutomationTest, CallsAreRefusedWhileARunAParseOrAnotherCallIsInProgress) {
  // A client's calls arriving while the binary counter waits between its steps.
  form.txt_bitocunter_pause.SetText("1");
  std::vector<std::optional<TAutomationFault>> during;
  std::string message;
  host.OnProcessMessages = [&] {
    const std::vector<uint8_t> image = form.ScanEngine.BSRImage();
    during.push_back(FaultOf([&] { object.BSDL_ArrayBitValue_Write(3, 1); }, &message));
    during.push_back(FaultOf([&] { object.BSDL_ShiftCurData(); }));
    during.push_back(FaultOf([&] { object.Get_BSR_Len(); }));
    EXPECT_EQ(form.ScanEngine.BSRImage(), image);
  };
  ASSERT_TRUE(form.RunBinaryCounter().Ran);
  host.OnProcessMessages = nullptr;
  ASSERT_FALSE(during.empty());
  for (const auto& fault : during) EXPECT_EQ(fault, TAutomationFault::Busy);
  EXPECT_EQ(message, "BSDL_ArrayBitValue_Write refused: Binary counter is running");
  EXPECT_EQ(object.Get_BSR_Len(), 122);  // served again after the run

  // A second client's call arriving while the parse processes messages.
  TcoPinloom other(server, target);
  std::vector<std::optional<TAutomationFault>> nested;
  // A second object sharing the same server and target is refused while the first object's parse
  // processes messages. Afterwards it sees the first object's filename, because both objects share
  // the target.
  host.OnProcessMessages = [&] {
    nested.push_back(FaultOf([&] { other.Set_BSDL_Filename(Demo("pl_iox16.bsd")); }, &message));
  };
  object.Set_BSDL_Filename(Demo("pl_mcu100.bsd"));
  host.OnProcessMessages = nullptr;
  ASSERT_FALSE(nested.empty());
  for (const auto& fault : nested) EXPECT_EQ(fault, TAutomationFault::Busy);
  EXPECT_EQ(message, "BSDL_Filename refused: the automation call BSDL_Filename is running");
  EXPECT_EQ(object.Get_BSR_Len(), 122);
  EXPECT_EQ(other.Get_BSDL_Filename(), Demo("pl_mcu100.bsd"));

  // A client's calls while the user's File > open parses: a second parse would refill
  // the model under the first one.
  nested.clear();
  // During a parse started from the menu, the refusal names the parse and its file. After it ends,
  // the model is pl_iox16's, with 34 cells, and its first cell matches the interpreter window's.
  host.OnProcessMessages = [&] {
    nested.push_back(FaultOf([&] { object.Set_BSDL_Filename(Demo("pl_mcu100.bsd")); }, &message));
    nested.push_back(FaultOf([&] { object.Get_BSR_Len(); }));
  };
  form.LoadBSDLFile(Demo("pl_iox16.bsd"));
  host.OnProcessMessages = nullptr;
  ASSERT_FALSE(nested.empty());
  for (const auto& fault : nested) EXPECT_EQ(fault, TAutomationFault::Busy);
  EXPECT_EQ(message,
            "BSDL_Filename refused: the BSDL parse of " + Demo("pl_iox16.bsd") + " is running");
  EXPECT_EQ(object.Get_BSR_Len(), 34);
  EXPECT_EQ(object.BSDL_CellPort(0), Frm_BSDLFile->Cells[0].Port);
}

// The whole chain's interface: busy as the first interface, and a refusal of the
// session raised with the red line it logged.
TEST_F(AutomationTest, TheChainInterfaceRefusesWhileBusyAndNamesWhatTheSessionRefused) {
  // A TRunLock or TCallScope marks the program busy only while it is in scope, and either one
  // makes the chain interface refuse. Once both are released, a session refusal reaches the client
  // as Unexpected with the session's text.
  TcoPinloomChain chain(server, target);
  std::string message;
  {
    const TForm1::TRunLock run(form, "SPI programming");
    EXPECT_EQ(FaultOf([&] { chain.Extest(); }, &message), TAutomationFault::Busy);
    EXPECT_EQ(message, "Extest refused: SPI programming is running");
  }
  {
    const TComServer::TCallScope call(server, "BSDL_Sample");
    EXPECT_EQ(FaultOf([&] { chain.Devices(); }), TAutomationFault::Busy);
  }
  EXPECT_EQ(FaultOf([&] { chain.SetPin("PL_MCU100.TIN0", true); }, &message),
            TAutomationFault::Unexpected);
  EXPECT_EQ(message, "Chain: PL_MCU100.TIN0 has no output cell");
  EXPECT_EQ(chain.Devices().at(1).Instruction, "BYPASS");
  EXPECT_EQ(chain.Devices().at(1).IDCode, 0x4F80156B);
}

// OnCloseQuery asks the server. While an object is alive, the user gets a yes/no warning: "no"
// keeps the window open and "yes" closes it.
TEST_F(AutomationTest, ClosingTheMainWindowUnderClientsAsksFirst) {
  bool closed = false;
  form.OnClose = [&] { closed = true; };
  form.OnCloseQuery = [&] { return server.CanCloseMainWindow(host); };

  server.ObjectCreated();
  host.YesNoAnswers = {false};
  form.close1Click();
  ASSERT_EQ(host.Questions.size(), 1u);
  EXPECT_EQ(host.Questions[0].first, "COM Server Warning");
  EXPECT_EQ(host.Questions[0].second,
            "There are still active COM objects in this application.  One or more clients may "
            "have references to these objects, so manually closing this application may cause "
            "those client application(s) to fail.\r\n\r\nAre you sure you want to close this "
            "application?");
  EXPECT_FALSE(closed);
  EXPECT_TRUE(form.Visible());

  host.YesNoAnswers = {true};
  form.close1Click();
  EXPECT_TRUE(closed);

  // Without objects nothing is asked.
  server.ObjectReleased();
  closed = false;
  form.close1Click();
  EXPECT_TRUE(closed);
  EXPECT_EQ(host.Questions.size(), 2u);
}

}  // namespace
