#pragma once
// The automation object's second interface: the whole chain (the session's chain
// model), every device at once. Pins are named "DEVICE.PORT" as everywhere the whole
// chain is in use. Members refuse while busy as the first interface's do; a refusal of
// the session (an unknown pin, a chain that cannot be scanned ...) is raised as
// Unexpected with the red lines it logged.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class TAutomationTarget;
class TComServer;

// One device of the chain as Devices() gives it.
struct TChainDeviceInfo {
  int32_t Position = 0;     // chain index, 0 nearest TDI
  std::string Name;         // the DEVICE its pins are named by
  int32_t IDCode = 0;       // the detected IDCODE's 32 bits (two's complement)
  std::string BsdlFile;     // the device's BSDL file, "" when it has none (BYPASS)
  std::string Instruction;  // the instruction the chain's Extest loads
};

class TcoPinloomChain {
 public:
  TcoPinloomChain(TComServer& server, TAutomationTarget& target)
      : server_(server), target_(target) {}

  // The detected chain's devices, in chain order (empty before a detection).
  std::vector<TChainDeviceInfo> Devices();
  // Captures every device with a BSDL file (SAMPLE/PRELOAD) and returns what every pin
  // read, "DEVICE.PORT" -> "0" or "1".
  std::map<std::string, std::string> Sample();
  // What every pin read at the last Sample or Extest, without a scan.
  std::map<std::string, std::string> Pins();
  // Drives a pin from the next Extest on: its output cell gets the value, its driver is
  // switched on (when it has a control cell) and its device is put into EXTEST.
  void SetPin(const std::string& name, bool value);
  // The instruction the chain's Extest loads into a device (named as pins' DEVICE is):
  // BYPASS or one its BSDL file defines (SAMPLE to read its pins back, HIGHZ, CLAMP ...).
  void SetInstruction(const std::string& device, const std::string& instruction);
  // Loads every device's instruction (entering EXTEST safely), drives what was set and
  // reads every register back after the update.
  void Extest();

 private:
  TComServer& server_;
  TAutomationTarget& target_;
};
