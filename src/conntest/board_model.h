#pragma once
// The board as the connection test sees it: the netlist's nets with their boundary-scan
// pins resolved to cells, pull resistors, power nets, user constraints, and every net's
// class. Built once from values (a netlist, the chain's devices with their BSDL files,
// constraints); the pattern generator and the diagnosis read it.
//
//   std::vector<TConnDevice> devices = {ConnDeviceFromBSDL(text, 0, "U3"), ...};
//   const TConnBoard board = BuildConnBoard(netlist, std::move(devices), constraints);
//   board.Coverage() ... board.Warnings ...

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bsdl/bsdl_file.h"
#include "bsdl/bsdl_pin_map.h"
#include "bsdl/bsdl_types.h"
#include "bsdl/port_cells.h"
#include "conntest/netlist.h"

// One chain device.
struct TConnDevice {
  int32_t Position = -1;  // chain position, 0 nearest TDI
  // The netlist's reference designator: given by the user (or the whole chain's
  // references), or empty to be matched by the BSDL entity or IDCODE against the
  // components' values.
  std::string Ref;
  std::string Entity;
  std::string IdCode;  // 32 characters of 0, 1, X from the BSDL file; may be empty
  TBSDLPinMap PinMap;
  std::vector<TBScan_Cell> Cells;  // the system's cell table; empty without a BSDL file
  // The instruction register as the BSDL file defines it (a runner loads SAMPLE/PRELOAD
  // and EXTEST from it); 0 and none without a BSDL file.
  int32_t IRLength = 0;
  std::vector<TBScan_InstructionRegister> Instructions;
  bool HasBSDL() const { return !Cells.empty(); }
  // The opcode of an instruction by name (letter case ignored), empty when the file has
  // none.
  std::string Opcode(std::string_view instruction) const;
};

// A device from its BSDL file as the chain reads it (the system's parser for the cell
// table, the PIN_MAP reader for the package).
TConnDevice ConnDeviceFromFile(const TBsdlFile& file, int32_t position, std::string ref = {});
// The same from the text of a BSDL file. Throws EPinloomError when the file does not
// parse.
TConnDevice ConnDeviceFromBSDL(std::string_view bsdlText, int32_t position, std::string ref = {});

enum class TConstraintKind : uint8_t { Hold0, Hold1, NoDrive, Ignore };
struct TNetConstraint {
  std::string Net;
  TConstraintKind Kind = TConstraintKind::Ignore;
};
// "net=hold0|hold1|nodrive|ignore", one a line; blank lines and lines starting with "#"
// or ";" are skipped. Throws EPinloomError "constraints: line N: ..." for anything else.
std::vector<TNetConstraint> ParseConstraints(std::string_view text);

enum class TPull : uint8_t { None, Up, Down };
// In report order. Testable: a boundary-scan driver and a receiver (a driver's own
// read-back counts); observe-only, drive-only: one of them; untestable: neither, or a
// pin alone on its net; excluded: power and ground nets and constrained nets.
enum class TNetClass : uint8_t { Testable, ObserveOnly, DriveOnly, Untestable, Excluded };
constexpr size_t kNetClassCount = 5;
const char* NetClassName(TNetClass c);  // "testable", "observe-only", ...

// A boundary-scan pin on a net.
struct TBoardPin {
  size_t Device = 0;           // index into TConnBoard::Devices
  std::string Ref, Pin, Port;  // "U1", "12", "TIN0" (or "D(3)")
  TPinCells Cells;
  // What the connection test may do with it: drive the net (an output it can switch
  // off, or one that always drives), read it.
  bool Drives() const { return Cells.Drives() && Cells.Control != Cells.Output; }
  bool Receives() const { return Cells.Observes(); }
  std::string Describe() const;  // "U1 pin 12 (TOUT0)"
};

struct TBoardNet {
  std::string Name;
  std::vector<TBoardPin> Pins;           // boundary-scan pins
  std::vector<TNetlistNode> OtherNodes;  // pins without a boundary-scan cell
  TPull Pull = TPull::None;
  // A part without boundary scan may drive the net (a pin that is no resistor's and no
  // input, such as a switch, a connector or another IC's output): where no
  // boundary-scan pin drives it, its level is not known, pull or not.
  bool OutsideDriver = false;
  bool Power = false;
  std::optional<TConstraintKind> Constraint;
  TNetClass Class = TNetClass::Untestable;
};

struct TClassCount {
  size_t Nets = 0;
  size_t Pins = 0;  // all pins of those nets, boundary-scan or not
};

struct TConnBoard {
  std::vector<TConnDevice> Devices;
  std::vector<TBoardNet> Nets;
  // What the test goes on without: devices without a BSDL file or a component,
  // netlist pins a package lacks, pulls both ways ...
  std::vector<std::string> Warnings;
  // Per class (TNetClass order): nets and pins.
  std::array<TClassCount, kNetClassCount> Coverage() const;
  int32_t FindNet(std::string_view name) const;  // -1 when none
};

// Builds the model. Throws EPinloomError for what would make the test drive what it
// must not or test the wrong part: a given reference the netlist lacks or two devices
// share, a constraint naming a net the netlist lacks.
TConnBoard BuildConnBoard(const TNetlist& netlist, std::vector<TConnDevice> devices,
                          const std::vector<TNetConstraint>& constraints);

// Whether a net name is a power or ground net by its name alone (GND, VSS*, VCC*,
// VDD*, +3V3, ...; a hierarchical path's last part counts); ground nets are the GND
// and VSS ones.
bool IsPowerNetName(std::string_view name);
bool IsGroundNetName(std::string_view name);
