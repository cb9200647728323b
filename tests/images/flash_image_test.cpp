// Image readers: files made by objcopy and ld from binaries must read back as those
// binaries at their addresses; faulty files are refused naming the record.

#include "images/flash_image.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

// A fixed seed makes the bytes the same on every run, so a failure repeats. Each byte is the low 8
// bits of one 32-bit draw.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(n);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// Each test gets its own temporary directory, named by process id and test name, so concurrent
// runs and different tests never share files.
class ImageFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("pinloom-images-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Removing first means a directory left from an earlier run with the same pid and test name
    // starts empty.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::string Write(const std::string& name, const std::string& content) const {
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // path is returned. Binary mode keeps every byte, newlines included.
    std::ofstream(Path(name), std::ios::binary) << content;
    return Path(name);
  }
  std::string WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) const {
    return Write(name, std::string(bytes.begin(), bytes.end()));
  }
  // Commands run inside the test directory, so tools can use bare file names. A nonzero exit
  // status fails with the command in the message. Being in a helper, the fatal assertion returns
  // only from Run.
  void Run(const std::string& command) const {
    ASSERT_EQ(std::system(("cd '" + dir_.string() + "' && " + command).c_str()), 0) << command;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    // Reads the whole file as raw bytes. A file that cannot be opened yields an empty string.
    return {std::istreambuf_iterator<char>(in), {}};
  }

  fs::path dir_;
};

// The sizes are asserted first, so the loop below never indexes past the end of Segments. Each
// segment is compared by address and bytes, in order.
void ExpectSegments(const TFlashImage& image,
                    const std::vector<std::pair<uint64_t, std::vector<uint8_t>>>& expected) {
  ASSERT_EQ(image.Segments.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(image.Segments[i].Address, expected[i].first) << "segment " << i;
    EXPECT_TRUE(image.Segments[i].Bytes == expected[i].second) << "segment " << i;
  }
}

}  // namespace

TEST_F(ImageFiles, ObjcopyOutputReadsBackAsTheBinariesAtTheirAddresses) {
  // 3000 and 5000 bytes, which makes the 8000 checked below.
  const auto a = RandomBytes(3000, 1), b = RandomBytes(5000, 2);
  WriteBytes("a.bin", a);
  WriteBytes("b.bin", b);
  // Two sections: above 16 MiB (linear address records, S3 records) ...
  Run("objcopy -I binary -O elf64-x86-64 --change-addresses 0x1000000 a.bin a.o && "
      "objcopy --add-section .b=b.bin --set-section-flags .b=alloc,load,contents "
      "--change-section-address .b=0x1800100 a.o two.o && "
      "objcopy -O ihex two.o two.hex && objcopy -O srec two.o two.srec");
  // ... below 1 MiB (segment address records, S2 records) and below 64 KiB (S1) ...
  Run("objcopy -I binary -O ihex --change-addresses 0x12340 a.bin seg.hex && "
      "objcopy -I binary -O srec --change-addresses 0x12340 a.bin s2.s28 && "
      "objcopy -I binary -O srec --change-addresses 0x1000 b.bin s1.s19");
  // ... and an executable ELF with two loadable segments.
  Run("objcopy -I binary -O elf64-x86-64 a.bin a2.o && objcopy -I binary -O elf64-x86-64 b.bin "
      "b2.o && printf 'SECTIONS { .a 0x1000000 : { a2.o(.data) } .b 0x1800100 : { b2.o(.data) } "
      "}' > l.ld && ld -T l.ld a2.o b2.o -o two.elf");
  // A type 02 (segment) record whose data starts with 1 shows objcopy used the segment form rather
  // than a type 04 record for 0x12340.
  ASSERT_THAT(Read("seg.hex"), HasSubstr(":020000021"));  // the segment form was written
  // The leading newline matches an S2 record that is not the first line.
  ASSERT_THAT(Read("s2.s28"), HasSubstr("\nS2"));
  ASSERT_THAT(Read("s1.s19"), HasSubstr("\nS1"));

  const std::vector<std::pair<uint64_t, std::vector<uint8_t>>> two = {{0x1000000, a},
                                                                      {0x1800100, b}};
  for (const char* name : {"two.hex", "two.srec", "two.elf"}) {
    SCOPED_TRACE(name);
    // The extension picks the reader, so the same expectation covers Intel HEX, S-record and ELF.
    const TFlashImage image = ReadFlashImage(Path(name), FormatFromName(name));
    ExpectSegments(image, two);
    EXPECT_EQ(image.Bytes(), 8000u);
  }
  ExpectSegments(ReadFlashImage(Path("seg.hex"), TImageFormat::IntelHex), {{0x12340, a}});
  ExpectSegments(ReadFlashImage(Path("s2.s28"), TImageFormat::SRecord), {{0x12340, a}});
  ExpectSegments(ReadFlashImage(Path("s1.s19"), TImageFormat::SRecord), {{0x1000, b}});
  // The range is inclusive: 0x1800100 + 5000 - 1 = 0x1801487, and 3000 + 5000 gives 8000 bytes.
  EXPECT_EQ(ReadFlashImage(Path("two.hex"), TImageFormat::IntelHex).Summary(),
            "two.hex: 2 regions, 8000 bytes, 0x01000000-0x01801487");
}

TEST_F(ImageFiles, RawBinaryIsOneSegmentAtItsOffsetAndNeverReinterpreted) {
  const std::string hexText = ":0100000055AA\n:00000001FF\n";
  Write("looks_like.bin", hexText);
  const TFlashImage image =
      ReadFlashImage(Path("looks_like.bin"), FormatFromName("looks_like.bin"), 0x20000);
  ExpectSegments(image, {{0x20000, std::vector<uint8_t>(hexText.begin(), hexText.end())}});
  Write("empty.bin", "");
  // An empty file gives no segments, and its summary says only "empty".
  EXPECT_TRUE(ReadFlashImage(Path("empty.bin"), TImageFormat::Raw).Empty());
  EXPECT_EQ(ReadFlashImage(Path("empty.bin"), TImageFormat::Raw).Summary(), "empty.bin: empty");
  // The file is 26 bytes (14 + 12) against a flash argument of 16, so it is refused.
  EXPECT_THROW(ReadFlashImage(Path("looks_like.bin"), TImageFormat::Raw, 0, {16}), EImageError);
}

TEST(ImageFormats, NamesAndExtensions) {
  // Matching ignores case, only the last extension counts ("a.hex.bin" is raw), and a bare "hex"
  // with no dot is raw.
  const std::pair<const char*, TImageFormat> names[] = {
      {"fw.hex", TImageFormat::IntelHex}, {"FW.IHEX", TImageFormat::IntelHex},
      {"a.srec", TImageFormat::SRecord},  {"a.s19", TImageFormat::SRecord},
      {"a.s28", TImageFormat::SRecord},   {"a.S37", TImageFormat::SRecord},
      {"a.mot", TImageFormat::SRecord},   {"a.elf", TImageFormat::Elf},
      {"a.bin", TImageFormat::Raw},       {"hex", TImageFormat::Raw},
      {"a.hex.bin", TImageFormat::Raw}};
  for (const auto& [name, format] : names) EXPECT_EQ(FormatFromName(name), format) << name;
  EXPECT_EQ(ParseFormatName("HEX"), TImageFormat::IntelHex);
  EXPECT_EQ(ParseFormatName("srec"), TImageFormat::SRecord);
  EXPECT_EQ(ParseFormatName("bin"), TImageFormat::Raw);
  // An unknown name gives nullopt rather than a default format.
  EXPECT_EQ(ParseFormatName("zip"), std::nullopt);
}

// Each faulty file is refused with a message naming the line.
TEST_F(ImageFiles, FaultyTextRecordsAreRefusedNamingTheLine) {
  const struct {
    const char* name;
    const char* content;
    const char* message;
  } cases[] = {
      {"bad_sum.hex", ":0100000055AB\n:00000001FF\n", "line 1: bad checksum"},
      {"no_eof.hex", ":0100000055AA\n", "no end-of-file record"},
      {"short.hex", ":1000000055AA\n:00000001FF\n", "line 1: the byte count says 16"},
      {"junk.hex", ":0100000055AA\nhello\n:00000001FF\n", "line 2: a record starts with ':'"},
      {"digit.hex", ":01000000G5AA\n:00000001FF\n", "no hex digit"},
      {"type.hex", ":0100000655A4\n:00000001FF\n", "unknown record type 6"},
      {"overlap.hex", ":020000001122CB\n:0100010033CB\n:00000001FF\n",
       "line 2: data at 0x00000001 overlaps the data from line 1"},
      {"outside.hex", ":020000040010EA\n:0100000055AA\n:00000001FF\n",
       "line 2: data at 0x00100000-0x00100000 lies outside the flash"},
      {"not_hex.hex", "S10400005AA1\nS9030000FC\n", "not an Intel HEX file"},
      {"bad_sum.srec", "S10400005AA2\nS9030000FC\n", "line 1: bad checksum"},
      {"no_end.srec", "S10400005AA1\n", "no termination record"},
      {"count.srec", "S10400005AA1\nS5030002FA\nS9030000FC\n", "line 2: the record count says 2"},
      {"s4.srec", "S40400005AA1\nS9030000FC\n", "line 1: a record starts with S0"},
      {"long.srec", "S1FF0000AA\nS9030000FC\n", "line 1: the byte count says 255"},
      {"not_srec.s19", ":0100000055AA\n:00000001FF\n", "not an S-record file"},
  };
  // The extension picks the reader, so not_hex.hex sends S-records to the Intel reader and
  // not_srec.s19 does the reverse.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write(c.name, c.content);
    try {
      // The flash argument is 0x100000. In outside.hex the type 04 record sets the upper address
      // to 0x0010, so its one byte lands at 0x00100000, the first address past the flash.
      ReadFlashImage(Path(c.name), FormatFromName(c.name), 0, {0x100000});
      ADD_FAILURE() << "accepted";
    } catch (const EImageError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
      // Every message must name the file as well as the line or fault.
      EXPECT_THAT(e.what(), HasSubstr(c.name));
    }
  }
  // A line longer than any record.
  Write("long.hex", ":" + std::string(5000, '0') + "\n");
  // 5000 hex digits is longer than any record can be, whatever its byte count says.
  EXPECT_THROW(ReadFlashImage(Path("long.hex"), TImageFormat::IntelHex), EImageError);
}

// An endless stream of records (as a file of 500 MB would be) stops at the first record
// past the flash, having held no more than the flash's worth.
TEST(ImageStreams, EndlessRecordsStopAtTheFlashEnd) {
  class TEndlessHex : public std::streambuf {
   public:
    // Each call makes one 16-byte data record and never returns end of file, so only the reader
    // can stop the stream. A type 04 record comes first whenever the address reaches a 64 KiB
    // boundary.
    int_type underflow() override {
      // :10AAAA00 + 16 bytes 00 + checksum, with ELA records every 64 KiB.
      char line[64];
      if (address_ % 0x10000 == 0) {
        const unsigned upper = static_cast<unsigned>(address_ >> 16);
        // At 0x100000, upper is 0x0010: 2 + 4 + 0x00 + 0x10 = 0x16, so the checksum is 0xEA, the
        // record used in outside.hex.
        const unsigned sum = (0x100 - ((2 + 4 + (upper >> 8) + (upper & 0xFF)) & 0xFF)) & 0xFF;
        std::snprintf(line, sizeof line, ":02000004%04X%02X\n", upper, sum);
        pending_ = line;
      } else {
        pending_.clear();
      }
      const unsigned low = static_cast<unsigned>(address_ & 0xFFFF);
      // The record sums its byte count 0x10, the two address bytes and zero data. At low 0x0010
      // that is 0x20, giving 0xE0.
      const unsigned sum = (0x100 - ((0x10 + (low >> 8) + (low & 0xFF)) & 0xFF)) & 0xFF;
      std::snprintf(line, sizeof line, ":10%04X00%s%02X\n", low, std::string(32, '0').c_str(), sum);
      pending_ += line;
      address_ += 16;
      // pending_ is a member, so the get area stays valid until the next underflow replaces it.
      setg(pending_.data(), pending_.data(), pending_.data() + pending_.size());
      return traits_type::to_int_type(pending_[0]);
    }

   private:
    uint64_t address_ = 0;
    std::string pending_;
  } endless;
  std::istream in(&endless);
  try {
    // A 1 MiB flash: the record at 0x100000 covers 0x100000-0x10000F and must be the one refused.
    ReadIntelHex(in, "endless.hex", {1u << 20});
    ADD_FAILURE() << "accepted";
  } catch (const EImageError& e) {
    EXPECT_THAT(e.what(), HasSubstr("0x00100000-0x0010000F lies outside the flash"));
  }
}

TEST_F(ImageFiles, ElfCoreDumpsAndFilesWithoutLoadableSegmentsAreRefused) {
  WriteBytes("a.bin", RandomBytes(100, 3));
  Run("objcopy -I binary -O elf64-x86-64 a.bin a.o && printf 'SECTIONS { .a 0x1000 : { a.o(.data) "
      "} }' > l.ld && ld -T l.ld a.o -o a.elf");
  std::string core = Read("a.elf");
  // Bytes 16 and 17 hold the ELF e_type field, so the file must reach past them.
  ASSERT_GT(core.size(), 18u);
  core[16] = 4;  // e_type ET_CORE (little-endian)
  core[17] = 0;
  Write("core.elf", core);
  const std::pair<const char*, const char*> cases[] = {
      {"a.o", "no loadable segment"},  // relocatable: no program headers
      {"core.elf", "a core dump"},
      {"a.bin", "not an ELF file"}};
  for (const auto& [name, message] : cases) {
    try {
      ReadFlashImage(Path(name), TImageFormat::Elf);
      ADD_FAILURE() << name << " accepted";
    } catch (const EImageError& e) {
      EXPECT_THAT(e.what(), HasSubstr(message)) << name;
    }
  }
  // The linker script places .a at 0x1000, so the first loadable segment starts there.
  EXPECT_EQ(ReadFlashImage(Path("a.elf"), TImageFormat::Elf).Segments.at(0).Address, 0x1000u);
}

TEST_F(ImageFiles, OnlyRegularFilesAreRead) {
  // A directory exists but is not a regular file, so it is refused like a missing path.
  EXPECT_THROW(ReadFlashImage(dir_.string(), TImageFormat::Raw), EImageError);
  EXPECT_THROW(ReadFlashImage(Path("missing.hex"), TImageFormat::IntelHex), EImageError);
}
