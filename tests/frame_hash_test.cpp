// The frame hash that recordings, links and the page check frames by: any
// changed byte of a frame's pixels changes it, and so does its size; the
// bytes between rows are not the frame's and change nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FrameHash.h"

namespace {

// An asymmetric frame: no two bytes alike in a row, rows unlike each other,
// so that neither a swap of bytes nor one of rows keeps the hash.
std::vector<uint8_t> Pattern(int32_t width, int32_t height, int32_t bytesPerRow) {
  std::vector<uint8_t> bits(static_cast<size_t>(bytesPerRow) * height, 0);
  for (int32_t y = 0; y < height; y++)
    for (int32_t i = 0; i < width * 4; i++)
      bits[static_cast<size_t>(y) * bytesPerRow + i] = static_cast<uint8_t>(7 * i + 31 * y + 1);
  return bits;
}

uint64_t HashOf(const std::vector<uint8_t>& bits, int32_t width, int32_t height,
                int32_t bytesPerRow) {
  return session::FrameHash({bits.data(), width, height, bytesPerRow});
}

// Odd sizes whose rows end in every way the hash reads them: within its
// first 32 bytes, after whole 32-byte blocks, with 8-byte words and a
// 4-byte tail after them.
struct Size {
  int32_t width, height;
};
const Size kSizes[] = {{1, 1}, {3, 2}, {9, 3}, {19, 7}, {321, 3}};

TEST(FrameHash, EveryChangedByteChangesIt) {
  for (const Size size : kSizes) {
    const int32_t bytesPerRow = size.width * 4;
    std::vector<uint8_t> bits = Pattern(size.width, size.height, bytesPerRow);
    const uint64_t original = HashOf(bits, size.width, size.height, bytesPerRow);
    for (size_t at = 0; at < bits.size(); at++) {
      // The lowest bit, the highest, and every bit at once.
      for (const uint8_t change : {0x01, 0x80, 0xff}) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height) + ", byte " +
                     std::to_string(at) + " ^ " + std::to_string(change));
        bits[at] ^= change;
        EXPECT_NE(HashOf(bits, size.width, size.height, bytesPerRow), original);
        bits[at] ^= change;
      }
    }
  }
}

TEST(FrameHash, TheSizeCountsAndTheBytesBetweenRowsDoNot) {
  // 6 x 4 and 4 x 6 hold the same bytes, as do 24 x 1 and 1 x 24: the
  // size tells them apart.
  const std::vector<uint8_t> bits = Pattern(24, 1, 96);
  const uint64_t wide = HashOf(bits, 24, 1, 96);
  EXPECT_NE(HashOf(bits, 1, 24, 4), wide);
  EXPECT_NE(HashOf(bits, 6, 4, 24), HashOf(bits, 4, 6, 16));
  // The same frame with rows further apart, whatever lies between them.
  for (const Size size : kSizes) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    const int32_t tight = size.width * 4;
    const uint64_t expected =
        HashOf(Pattern(size.width, size.height, tight), size.width, size.height, tight);
    std::vector<uint8_t> padded = Pattern(size.width, size.height, tight + 12);
    for (int32_t y = 0; y < size.height; y++)
      for (int32_t i = tight; i < tight + 12; i++)
        padded[static_cast<size_t>(y) * (tight + 12) + i] = 0xa5;
    EXPECT_EQ(HashOf(padded, size.width, size.height, tight + 12), expected);
  }
}

}  // namespace
