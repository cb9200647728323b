#pragma once
// The fuzz input as a file for readers that take a path: a file in a fresh directory
// (on /dev/shm when it can, to keep the disk out of the loop), rewritten for every
// input, with links to companion files beside it.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

class TFuzzFile {
 public:
  // `companions` are linked into the directory under their own names.
  explicit TFuzzFile(const std::string& name, const std::vector<std::string>& companions = {}) {
    namespace fs = std::filesystem;
    const fs::path base =
        ::access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string dir = (base / "pinloom-fuzz-XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr) ::abort();
    dir_ = dir;
    path_ = (dir_ / name).string();
    for (const std::string& companion : companions) {
      fs::create_symlink(companion, dir_ / fs::path(companion).filename());
    }
  }
  ~TFuzzFile() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  TFuzzFile(const TFuzzFile&) = delete;
  TFuzzFile& operator=(const TFuzzFile&) = delete;

  // Writes the input as the file's whole content and returns its path.
  const std::string& Write(const uint8_t* data, size_t size) {
    std::ofstream(path_, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path_;
  }

 private:
  std::filesystem::path dir_;
  std::string path_;
};
