#pragma once
// Chain detection: counting the devices through BYPASS, reading their IDCODEs, naming
// them from the device database, and settling unknown instruction-register lengths.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "jtag/jtag_adapter.h"

#include "jtag/device_database.h"

class TAdapterConnection;
class TScanEngine;

class TChainDetection {
 public:
  TChainDetection(TAdapterConnection& adapter, TScanEngine& engine, const TDeviceDatabase& database)
      : adapter_(adapter), engine_(engine), database_(database) {}

  // Detects the chain on the open adapter, logging every step. Nothing when the adapter
  // cannot be initialised at the divisor (logged); the caller keeps its chain then. A
  // scan that fails ends the detection with a red line and a chain of no devices.
  // Afterwards the adapter runs at divisor 0.
  std::optional<TJTAG_Chain> Detect(int32_t clockDivisor);

 private:
  // The line the high-speed clock adds beside the 6 MHz / (1 + n) line.
  void LogHighSpeedFrequency(int32_t clockDivisor);
  // False, with a red line naming the scan, when the scan failed.
  static bool Shifted(FTC_STATUS status, const char* scan);
  std::optional<int32_t> CountDevices();
  std::optional<std::vector<std::string>> ReadIDCodes(int32_t count);
  void NameDevices(TJTAG_Chain& chain) const;
  // The total instruction-register length of the chain, -1 when it cannot be measured.
  int32_t MeasureChainIRLength();
  void SettleUnknownIRLengths(TJTAG_Chain& chain);
  static void LogChain(const TJTAG_Chain& chain);

  TAdapterConnection& adapter_;
  TScanEngine& engine_;
  const TDeviceDatabase& database_;
};
