// libFuzzer target: any bytes as a project file, read through the INI reader and the
// project loader, and the paths it names turned back into their stored form. A refusal
// with the loader's own error is fine; anything else (a crash, another exception, a
// sanitizer report, a hang, an Init script longer than the bound) is a finding.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/pinloom_error.h"
#include "project/project_file.h"
#include "project/project_paths.h"

namespace {

// One file, rewritten for every input, in a directory removed when the run ends.
class TInputFile {
 public:
  TInputFile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pinloom-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    directory_ = pattern;
    path_ = directory_ + "/input.bsc_prj";
  }
  ~TInputFile() { std::filesystem::remove_all(directory_); }

  const std::string& Write(const uint8_t* data, size_t size) {
    std::ofstream(path_, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path_;
  }

 private:
  std::string directory_;
  std::string path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TInputFile input;
  const std::string& file = input.Write(data, size);
  try {
    const TProjectRead read = ReadProjectFile(file);
    const TProjectSettings& s = read.Settings;
    if (s.InitLines.size() > static_cast<size_t>(kMaxProjectInitLines)) std::abort();
    for (const std::string* path : {&s.BSDLFile, &s.SPIFileName, &s.NORFileName}) {
      if (RelativeProjectPath(file, *path).size() > path->size() + file.size() * 3) std::abort();
    }
    ProjectEntries(s);
  } catch (const EPinloomError&) {
  }
  return 0;
}
