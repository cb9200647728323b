// Chain detection: counting the devices through BYPASS, reading their IDCODEs, naming
// them from the device database, and settling unknown instruction-register lengths.

#include "jtag/chain_detection.h"

#include <algorithm>
#include <cmath>

#include "jtag/adapter_connection.h"
#include "jtag/scan_engine.h"
#include "log/uProtocolWindow.h"
#include "platform/text_utils.h"

namespace {

// The raw scans of the count: 1000 bytes, 8000 bits.
constexpr size_t kFlushBytes = 1000;
constexpr uint32_t kFlushBits = kFlushBytes * 8;

// The IR-length measurement: a scan of ones with one zero byte at bit kIRProbeOnes.
// Everything captured and every opcode shifted out leaves TDO first, then the ones;
// the zero appears after exactly the total IR length. The trailing ones leave every
// device holding BYPASS.
constexpr uint32_t kIRProbeOnes = 4000;
constexpr uint32_t kIRProbeBits = 8000;

// The TCK frequency for a divisor, rounded to the nearest integer, halves to even.
long DetectionFrequency(int32_t divisor) {
  const double divider = static_cast<double>(divisor) + 1.0;
  if (divider == 0.0) return 0;
  // TCK = base / (1 + divisor), rounded to nearest, ties to even (lrint's default).
  return std::lrint(static_cast<double>(kBaseClockHz) / divider);
}

// The 8 hex digits of one IDCODE from its four read bytes, least significant first.
std::string IDCodeText(const uint8_t* bytes) {
  std::string text;
  for (int b = 3; b >= 0; --b) text += text::IntToHex(bytes[b], 2);
  return text;
}

}  // namespace

std::optional<TJTAG_Chain> TChainDetection::Detect(int32_t clockDivisor) {
  TJtagLibrary& library = adapter_.Library();
  if (library.JTAG_InitDevice(adapter_.Handle(), static_cast<uint32_t>(clockDivisor)) !=
      FTC_SUCCESS) {
    AddToProtocol(" Init JTAG device not possible...", clRed);
    return std::nullopt;
  }
  AddToProtocol(" JTAG Frequency: " + std::to_string(DetectionFrequency(clockDivisor)), clGray);
  LogHighSpeedFrequency(clockDivisor);

  // A failed scan leaves stale data in the read area: no device is decoded from it.
  TJTAG_Chain chain;
  const std::optional<int32_t> count = CountDevices();
  if (!count) return chain;
  std::optional<std::vector<std::string>> idcodes = ReadIDCodes(*count);
  if (!idcodes) return chain;
  chain.DeviceCount = *count;
  chain.Devices.resize(static_cast<size_t>(*count));
  chain.Known.assign(static_cast<size_t>(*count), false);
  chain.IRLenKnown.assign(static_cast<size_t>(*count), false);
  chain.IDCodes = std::move(*idcodes);

  NameDevices(chain);
  SettleUnknownIRLengths(chain);
  LogChain(chain);
  return chain;
}

void TChainDetection::LogHighSpeedFrequency(int32_t clockDivisor) {
  TClockMode mode;
  TJtagLibrary& library = adapter_.Library();
  if (library.GetClockMode(adapter_.Handle(), &mode) != FTC_SUCCESS || !mode.HighSpeed) return;
  uint32_t hz = 0;
  library.JTAG_GetClock(static_cast<uint32_t>(clockDivisor), &hz);
  AddToProtocol(" High-speed clock: TCK " + std::to_string(hz) + " Hz", clGray);
}

bool TChainDetection::Shifted(FTC_STATUS status, const char* scan) {
  if (status == FTC_SUCCESS) return true;
  AddToProtocol("Chain detection failed: the adapter reported status " + std::to_string(status) +
                    " in the " + scan + "; no device is listed",
                clRed);
  return false;
}

std::optional<int32_t> TChainDetection::CountDevices() {
  uint8_t* write = engine_.WriteArea();
  const uint8_t* read = engine_.ReadArea();
  // Every device into BYPASS, the chain flushed with zeros, then ones shifted through:
  // each device delays them by one bit.
  std::fill_n(write, kFlushBytes, uint8_t{0xFF});
  if (!Shifted(engine_.ShiftIR(kFlushBits), "BYPASS instruction scan")) return std::nullopt;
  std::fill_n(write, kFlushBytes, uint8_t{0x00});
  if (!Shifted(engine_.ShiftDR(kFlushBits), "flush scan")) return std::nullopt;
  std::fill_n(write, kFlushBytes, uint8_t{0xFF});
  if (!Shifted(engine_.ShiftDR(kFlushBits), "count scan")) return std::nullopt;

  if (std::all_of(read, read + kFlushBytes, [](uint8_t b) { return b == 0x00; })) {
    AddToProtocol("Warning: TDO seams to be pulled to zero!", clRed);
    return 0;
  }
  if (std::all_of(read, read + kFlushBytes, [](uint8_t b) { return b == 0xFF; })) {
    AddToProtocol("Warning: TDO seams to be pulled to one!", clRed);
    return 0;
  }
  int32_t count = 0;
  while (count < static_cast<int32_t>(kFlushBits) && !GetBit(read, static_cast<size_t>(count))) {
    ++count;
  }
  return count;
}

std::optional<std::vector<std::string>> TChainDetection::ReadIDCodes(int32_t count) {
  std::vector<std::string> idcodes(static_cast<size_t>(count));
  if (count == 0) return idcodes;
  // After a reset every device's data path is its IDCODE register; the adapter stays
  // at divisor 0 until it is next initialised.
  adapter_.Library().JTAG_InitDevice(adapter_.Handle(), 0);
  std::fill_n(engine_.WriteArea(), 4 * static_cast<size_t>(count), uint8_t{0x00});
  if (!Shifted(engine_.ShiftDR(static_cast<uint32_t>(count) * 32), "IDCODE scan")) {
    return std::nullopt;
  }
  // The first 32 bits out belong to the device nearest TDO.
  const uint8_t* read = engine_.ReadArea();
  for (int32_t h = 0; h < count; ++h) {
    idcodes[static_cast<size_t>(count - 1 - h)] = IDCodeText(read + 4 * h);
  }
  // The chain found is what the job goes on with: a recording checks the IDCODEs, their
  // version fields (the top four bits, which naming ignores) aside.
  for (uint32_t bit = 0; bit < static_cast<uint32_t>(count) * 32; ++bit) {
    if (bit % 32 < 28) engine_.ExpectReadBit(bit, GetBit(read, bit));
  }
  return idcodes;
}

void TChainDetection::NameDevices(TJTAG_Chain& chain) const {
  const std::vector<TFPGATypes>& database = database_.Entries();
  for (size_t i = 0; i < chain.IDCodes.size(); ++i) {
    const int32_t entry = FindDeviceEntry(database, chain.IDCodes[i]);
    if (entry >= 0) {
      chain.Devices[i] = database[static_cast<size_t>(entry)];
      chain.Known[i] = true;
      // An entry without a usable IRLen names the device but leaves its length to
      // the measurement.
      chain.IRLenKnown[i] = chain.Devices[i].IRLenKnown;
      continue;
    }
    // Described by entry 0; with an empty database only by its IDCODE, its length to
    // be measured.
    chain.Devices[i] = database.empty() ? TFPGATypes{"", chain.IDCodes[i], 0} : database.front();
    AddToProtocol("WARNING: JTAG DEVICE UNKOWN!", clRed);
    AddToProtocol("WARNING: PLEASE ADD DEVICE INFORMATION IN JTAGDEVICES.INI", clRed);
  }
}

int32_t TChainDetection::MeasureChainIRLength() {
  uint8_t* write = engine_.WriteArea();
  const uint8_t* read = engine_.ReadArea();
  std::fill_n(write, BytesForBits(kIRProbeBits), uint8_t{0xFF});
  write[kIRProbeOnes / 8] = 0x00;
  if (engine_.ShiftIR(kIRProbeBits) != FTC_SUCCESS) return -1;
  for (uint32_t bit = kIRProbeOnes; bit < kIRProbeBits; ++bit) {
    if (!GetBit(read, bit)) return static_cast<int32_t>(bit - kIRProbeOnes);
  }
  return -1;
}

void TChainDetection::SettleUnknownIRLengths(TJTAG_Chain& chain) {
  const auto count = static_cast<size_t>(chain.DeviceCount);
  const auto unknown =
      static_cast<size_t>(std::count(chain.IRLenKnown.begin(), chain.IRLenKnown.end(), false));
  if (unknown == 0) return;
  // A lone device in a chain needs no padding; entry 0 stands in for it, as named, but
  // its length stays unknown (a check against a BSDL file must not trust entry 0's).
  if (count == 1 && database_.Count() > 0) return;
  const int32_t total = MeasureChainIRLength();
  if (total <= 0) {
    AddToProtocol(
        "WARNING: total IR length of the chain could not be measured; "
        "scans of this chain are refused",
        clRed);
    return;
  }
  AddToProtocol("Measured total IR length of the chain: " + std::to_string(total), clGray);
  int32_t known = 0;
  for (size_t i = 0; i < count; ++i) {
    if (chain.IRLenKnown[i]) known += chain.Devices[i].IRLen;
  }
  const int32_t rest = total - known;
  // Every instruction register is at least 2 bits long (IEEE 1149.1) and the length
  // is kept in 8 bits.
  if (unknown > 1 || rest < 2 || rest > 255) {
    AddToProtocol(
        "WARNING: IR length of the unknown devices cannot be settled; "
        "scans of this chain are refused",
        clRed);
    return;
  }
  const auto index =
      static_cast<size_t>(std::find(chain.IRLenKnown.begin(), chain.IRLenKnown.end(), false) -
                          chain.IRLenKnown.begin());
  chain.Devices[index].IRLen = static_cast<uint8_t>(rest);
  chain.IRLenKnown[index] = true;
  AddToProtocol("IR length of device " + std::to_string(index) +
                    " from the measurement: " + std::to_string(rest),
                clGray);
}

void TChainDetection::LogChain(const TJTAG_Chain& chain) {
  AddToProtocol("JTAG Chain device count: " + std::to_string(chain.DeviceCount), clGreen);
  for (int32_t i = 0; i < chain.DeviceCount; ++i) {
    const TFPGATypes& device = chain.Devices[static_cast<size_t>(i)];
    AddToProtocol(std::to_string(i) + ". device:\r\n   Description: " + device.Description +
                      "\r\n   IDCode: 0x" + device.IDCode +
                      "\r\n   IR-Len: " + std::to_string(device.IRLen),
                  clGreen);
  }
}
