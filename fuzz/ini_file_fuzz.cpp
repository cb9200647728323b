// libFuzzer target: any bytes as an INI file. Reading must never fail; a value written
// must read back as written and leave every other section as it read before.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_file.h"
#include "platform/ini_file.h"
#include "platform/text_utils.h"

namespace {

// Every value of a few names from the seeds and of a name made of the input's first
// bytes.
std::vector<std::string> ReadAll(const TIniFile& ini, const std::string& own) {
  std::vector<std::string> values;
  const std::vector<std::string> sections = {"MAIN",      "device0", "BOARD", "DEVICE1",
                                             "NOR_FLASH", "",        own};
  const std::vector<std::string> keys = {"TYPE", "COUNT", "IDCode", "BSDL", "A0", "", own};
  for (const std::string& section : sections) {
    for (const std::string& key : keys) {
      values.push_back(ini.ReadString(section, key, "-"));
      values.push_back(std::to_string(ini.ReadInteger(section, key, -1)));
    }
    values.push_back(ini.SectionExists(section) ? "1" : "0");
  }
  return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TFuzzFile file("fuzz.ini");
  TIniFile ini(file.Write(data, size));
  std::string own(reinterpret_cast<const char*>(data), size < 8 ? size : 8);
  if (text::SameText(own, "FUZZ")) own.clear();  // the section written below
  const std::vector<std::string> before = ReadAll(ini, own);
  ini.WriteString("FUZZ", "Key", "value");
  if (ini.ReadString("fuzz", "KEY", "") != "value") std::abort();
  if (ReadAll(ini, own) != before) std::abort();
  return 0;
}
