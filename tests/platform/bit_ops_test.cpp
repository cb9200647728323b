/*
 * Checks CopyBits against a reference that moves one bit at a time with GetBit and PutBit. It
 * covers every source and destination offset from 0 to 15 with counts that fall short of, meet and
 * cross byte edges. It also covers an overlapping copy that moves bits down inside one buffer, and
 * 2000 random copies whose source is cut to exactly the bytes the copy reads.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/bit_ops.h"

namespace {

// The byte-wise copies against a bit-at-a-time reference, over every alignment.
TEST(BitCopy, MatchesBitByBitCopyAtEveryOffset) {
  std::mt19937 random(42);
  std::vector<uint8_t> src(64);
  for (uint8_t& b : src) b = static_cast<uint8_t>(random());
  // Offsets 0 to 15 reach every bit position in a byte, both in the first byte and in the next.
  for (size_t srcBit = 0; srcBit < 16; ++srcBit) {
    for (size_t dstBit = 0; dstBit < 16; ++dstBit) {
      // The counts fall short of, equal and cross one byte, then span many bytes.
      for (size_t count : {1u, 7u, 8u, 9u, 63u, 200u}) {
        // The 0xA5 fill shows that bits outside the target range are left untouched.
        std::vector<uint8_t> dst(64, 0xA5);
        std::vector<uint8_t> expected = dst;
        for (size_t k = 0; k < count; ++k) {
          PutBit(expected.data(), dstBit + k, GetBit(src.data(), srcBit + k));
        }
        CopyBits(src.data(), srcBit, dst.data(), dstBit, count);
        ASSERT_EQ(dst, expected) << srcBit << " " << dstBit << " " << count;
      }
    }
  }
}

TEST(BitCopy, MovesDownInPlace) {
  std::mt19937 random(7);
  std::vector<uint8_t> area(40);
  for (uint8_t& b : area) b = static_cast<uint8_t>(random());
  for (size_t from : {1u, 5u, 8u, 13u, 64u}) {
    std::vector<uint8_t> moved = area;
    // The source lies above the destination in the same buffer, so reading ahead must not see bits
    // already overwritten.
    CopyBits(moved.data(), from, moved.data(), 0, 200);
    for (size_t k = 0; k < 200; ++k) {
      ASSERT_EQ(GetBit(moved.data(), k), GetBit(area.data(), from + k)) << from << " " << k;
    }
  }
}

TEST(BitCopy, ExactSizeRandomCopiesMatchBitByBitCopy) {
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    const size_t srcBytes = 1 + rng() % 40, dstBytes = 1 + rng() % 40;
    std::vector<uint8_t> src(srcBytes), dst(dstBytes);
    for (auto& b : src) b = static_cast<uint8_t>(rng());
    for (auto& b : dst) b = static_cast<uint8_t>(rng());
    const size_t srcBit = rng() % (srcBytes * 8);
    const size_t dstBit = rng() % (dstBytes * 8);
    // The count can be zero and never runs past either buffer.
    const size_t count = rng() % (std::min(srcBytes * 8 - srcBit, dstBytes * 8 - dstBit) + 1);
    std::vector<uint8_t> expect = dst;
    for (size_t i = 0; i < count; ++i)
      PutBit(expect.data(), dstBit + i, GetBit(src.data(), srcBit + i));
    // Exact-size copies catch reads or writes past the ranges (under the sanitizers).
    std::vector<uint8_t> s(src.begin(),
                           src.begin() + static_cast<long>(BytesForBits(srcBit + count)));
    CopyBits(s.data(), srcBit, dst.data(), dstBit, count);
    ASSERT_EQ(dst, expect) << "round " << round;
  }
}

}  // namespace
