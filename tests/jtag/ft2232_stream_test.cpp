// The MPSSE bytes the FT2232 backend sends for a fixed set of operations on every chip,
// checked against streams recorded from the backend (tests/jtag/data/ft2232_streams.txt),
// so that no change of the encoder or the backend alters what a chip receives unnoticed:
// with the high-speed clock off every chip gets exactly those bytes; with it on an
// H-series chip gets divide-by-5 off instead of on in each init and nothing else changes,
// and an FT2232C/D gets the same bytes as with it off.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "jtag/backend_rigs.h"

namespace {

const TChainSpec kChain = {{4, 0x1234567F}, {10, 0x0BA00477}};
constexpr TFtdiChip kChips[] = {TFtdiChip::FT2232C, TFtdiChip::FT2232H, TFtdiChip::FT4232H,
                                TFtdiChip::FT232H};

std::vector<uint8_t> Pattern(uint32_t bits, uint8_t seed) {
  std::vector<uint8_t> v(BytesForBits(bits));
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(seed * 29 + i * 83 + 5);
  return v;
}

FTC_STATUS Write(TJtagLibrary& lib, FTC_HANDLE h, int32_t reg, uint32_t bits, uint8_t seed) {
  const std::vector<uint8_t> data = Pattern(bits, seed);
  return lib.JTAG_Write(h, reg, bits, data.data(), BytesForBits(bits), kEndStateRunTestIdle);
}

FTC_STATUS WriteRead(TJtagLibrary& lib, FTC_HANDLE h, uint32_t bits, uint8_t seed) {
  const std::vector<uint8_t> data = Pattern(bits, seed);
  std::vector<uint8_t> out(data.size());
  uint32_t returned = 0;
  return lib.JTAG_WriteRead(h, kDataRegister, bits, data.data(), BytesForBits(bits), out.data(),
                            &returned, kEndStateRunTestIdle);
}

FTC_STATUS Queue(TJtagLibrary& lib, FTC_HANDLE h, uint32_t bits, uint8_t seed, bool read) {
  const std::vector<uint8_t> data = Pattern(bits, seed);
  return read ? lib.JTAG_AddDeviceWriteReadCmd(h, kDataRegister, bits, data.data(),
                                               BytesForBits(bits), kEndStateRunTestIdle)
              : lib.JTAG_AddDeviceWriteCmd(h, kDataRegister, bits, data.data(), BytesForBits(bits),
                                           kEndStateRunTestIdle);
}

struct TStep {
  const char* Name;
  FTC_STATUS (*Run)(TJtagLibrary& lib, FTC_HANDLE& h);
};

// What the program does: open and init, set the clock, scan immediately and queued
// (reading more than an FT2232C/D buffers), init again as chain detection does.
const TStep kSteps[] = {
    {"open-init-3",
     [](TJtagLibrary& lib, FTC_HANDLE& h) {
       lib.RefreshListing();
       const TAdapterDeviceInfo& info = lib.Listing().front().Info;
       const FTC_STATUS s = lib.JTAG_OpenEx(info.Description, info.LocationID, &h);
       return s != FTC_SUCCESS ? s : lib.JTAG_InitDevice(h, 3);
     }},
    {"set-clock-5",
     [](TJtagLibrary& lib, FTC_HANDLE& h) {
       uint32_t hz = 0;
       return lib.JTAG_SetClock(h, 5, &hz);
     }},
    {"ir-write-14",
     [](TJtagLibrary& lib, FTC_HANDLE& h) { return Write(lib, h, kInstructionRegister, 14, 1); }},
    {"dr-read-3001", [](TJtagLibrary& lib, FTC_HANDLE& h) { return WriteRead(lib, h, 3001, 2); }},
    {"queue",
     [](TJtagLibrary& lib, FTC_HANDLE& h) {
       for (uint8_t seed = 3; seed < 6; ++seed) {
         if (FTC_STATUS s = Queue(lib, h, 131, seed, false)) return s;
       }
       if (FTC_STATUS s = Queue(lib, h, 131, 6, true)) return s;
       if (FTC_STATUS s = Queue(lib, h, 9, 7, true)) return s;
       std::vector<uint8_t> out(64);
       uint32_t returned = 0;
       return lib.JTAG_ExecuteCmdSequence(h, out.data(), static_cast<uint32_t>(out.size()),
                                          &returned);
     }},
    {"init-0", [](TJtagLibrary& lib, FTC_HANDLE& h) { return lib.JTAG_InitDevice(h, 0); }},
};

std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

std::string Key(TFtdiChip chip, const std::string& step) {
  return std::string(ChipFacts(chip).Name) + " " + step;
}

// "CHIP STEP HEX" lines; '#' starts a comment.
std::map<std::string, std::string> LoadStreams() {
  std::ifstream file(std::string(PINLOOM_SOURCE_DIR) + "/tests/jtag/data/ft2232_streams.txt");
  std::map<std::string, std::string> streams;
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string chip, step, hex;
    fields >> chip >> step >> hex;
    streams[chip + " " + step] = hex;
  }
  return streams;
}

// The bytes each step sent to an emulated chip, in step order.
std::vector<std::vector<uint8_t>> RecordSteps(TFtdiChip chip, bool highSpeed) {
  auto rig = OnFakeChain(FtdiRig, kChain, chip);
  rig->library.SetHighSpeedClock(highSpeed);
  rig->emulator->RecordTraffic(true);
  std::vector<std::vector<uint8_t>> sent;
  FTC_HANDLE h = 0;
  size_t seen = 0;
  for (const TStep& step : kSteps) {
    EXPECT_EQ(step.Run(rig->library, h), FTC_SUCCESS) << Key(chip, step.Name);
    const std::vector<uint8_t>& traffic = rig->emulator->Traffic();
    sent.emplace_back(traffic.begin() + static_cast<std::ptrdiff_t>(seen), traffic.end());
    seen = traffic.size();
  }
  EXPECT_EQ(rig->emulator->Error(), "") << ChipFacts(chip).Name;
  return sent;
}

TEST(Ft2232Streams, EveryChipGetsTheRecordedBytesWithTheHighSpeedClockOff) {
  const std::map<std::string, std::string> expected = LoadStreams();
  EXPECT_EQ(expected.size(), std::size(kChips) * std::size(kSteps));
  for (TFtdiChip chip : kChips) {
    const auto sent = RecordSteps(chip, false);
    for (size_t i = 0; i < std::size(kSteps); ++i) {
      const std::string key = Key(chip, kSteps[i].Name);
      const auto it = expected.find(key);
      // On a deliberate change of the stream the message is the new line of the file.
      EXPECT_EQ(Hex(sent[i]), it != expected.end() ? it->second : "(no line)")
          << "\n"
          << key << " " << Hex(sent[i]);
    }
  }
}

TEST(Ft2232Streams, TheHighSpeedClockChangesOnlyTheDivideBy5CommandOfAnHSeriesInit) {
  const std::map<std::string, std::string> recorded = LoadStreams();
  for (TFtdiChip chip : kChips) {
    const auto sent = RecordSteps(chip, true);
    for (size_t i = 0; i < std::size(kSteps); ++i) {
      const std::string key = Key(chip, kSteps[i].Name);
      ASSERT_EQ(recorded.count(key), 1u) << key;
      std::string expected = recorded.at(key);
      const bool init = key.find("init") != std::string::npos;
      if (init && ChipFacts(chip).HighSpeed) {
        ASSERT_EQ(expected.substr(0, 2), "8b") << key;  // an init starts with divide-by-5 on
        expected.replace(0, 2, "8a");
      }
      EXPECT_EQ(Hex(sent[i]), expected) << key;
    }
  }
}

}  // namespace
