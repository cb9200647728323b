// libFuzzer target: any bytes as JTAGDEVICES.INI. The reader must finish with one of its
// outcomes, and a read database must answer lookups.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_file.h"
#include "jtag/device_database.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TFuzzFile file(kDeviceDatabaseFileName);
  std::vector<TFPGATypes> entries;
  if (ReadDeviceDatabaseFile(file.Write(data, size), entries) != TDeviceDatabaseRead::Read) {
    if (!entries.empty()) std::abort();
    return 0;
  }
  for (const TFPGATypes& entry : entries) {
    if (entry.IRLenKnown && entry.IRLen < 2) std::abort();
    const int32_t found = FindDeviceEntry(entries, entry.IDCode);
    // An entry's own IDCODE finds it or an earlier entry, when it can be a device's.
    if (IsDeviceIDCode(entry.IDCode) != (found >= 0)) std::abort();
  }
  return 0;
}
