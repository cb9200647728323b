// A large SVF file is streamed: the player's memory stays flat whatever the file's size.
// CI plays 128 MiB; PINLOOM_SVF_LARGE_MIB sets another size (2048 for 2 GiB).

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "support/temp_dir.h"
#include "svf/svf_rig.h"

// g++ says it is building with AddressSanitizer by a macro, clang by a feature test.
#if defined(__SANITIZE_ADDRESS__)
#define PINLOOM_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PINLOOM_UNDER_ASAN 1
#endif
#endif
#ifndef PINLOOM_UNDER_ASAN
#define PINLOOM_UNDER_ASAN 0
#endif

namespace {

long PeakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(SvfLargeFile, AFileOfAnySizeIsPlayedWithFlatMemory) {
  const char* wanted = std::getenv("PINLOOM_SVF_LARGE_MIB");
  // The memory check below runs in the plain build only, so a sanitized build plays a
  // smaller file: the same statements, an eighth of the time.
  const uint64_t fallbackMib = PINLOOM_UNDER_ASAN ? 16 : 128;
  const uint64_t mib = wanted != nullptr ? std::strtoull(wanted, nullptr, 10) : fallbackMib;
  TTempDir dir;
  const std::string path = dir / "large.svf";
  // Blocks of write-only scans, each closed by a check of the three IDCODEs.
  std::string block = "STATE RESET;\n";
  for (int k = 0; k < 1000; ++k) {
    block += "SDR 96 TDI (0123456789ABCDEF0123456" + std::to_string(k % 10) + ");\n";
  }
  block += "STATE RESET;\nSDR 96 TDI (0) TDO (1C51A56B4F80156B0E6D256B);\n";
  uint64_t blocks = 0;
  {
    std::ofstream out(path, std::ios::binary);
    for (; blocks * block.size() < mib << 20; ++blocks) out << block;
    ASSERT_TRUE(out.good()) << "cannot write " << path;
  }

  TSvfRig player;
  ASSERT_NO_FATAL_FAILURE(player.OpenDemoBoard());
  const long before = PeakResidentKiB();
  const TSvfResult r = player.PlayFile(path);
  const long grown = PeakResidentKiB() - before;
  EXPECT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(r.Checks, blocks);
  EXPECT_EQ(r.Statements, blocks * 1003);
  // A batch and a statement at a time: a few MiB, whatever the file's size. Under
  // AddressSanitizer freed blocks wait in its quarantine (256 MiB) and every block has its
  // shadow, so the peak there says nothing about the player: the plain build checks it.
#if !PINLOOM_UNDER_ASAN
  EXPECT_LT(grown, 32 * 1024) << "peak grew by " << grown << " KiB playing " << mib << " MiB";
#endif
  RecordProperty("file_mib", static_cast<int>(mib));
  RecordProperty("peak_growth_kib", static_cast<int>(grown));
}

}  // namespace
