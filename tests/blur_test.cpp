// Tests of BlurFrame: every code path it can pick gives the same bytes as
// the plain loop of the rule, on many kinds of frames.

#include "Blur.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/reference_blur.h"

namespace {

using Frame = std::vector<uint8>;

int32 ByteIndex(int32 col, int32 row, int32 channel) {
  return 4 * (row * kFrameWidth + col) + channel;
}

// Empty when the frames are equal, else where and how they first differ.
std::string FirstDifference(const Frame& expected, const Frame& actual) {
  for (int32 i = 0; i < kFrameBytes; i++) {
    if (expected[i] != actual[i]) {
      const int32 pixel = i / 4;
      return "byte " + std::to_string(i) + " (col " + std::to_string(pixel % kFrameWidth) +
             ", row " + std::to_string(pixel / kFrameWidth) + ", channel " + std::to_string(i % 4) +
             "): expected " + std::to_string(expected[i]) + ", got " + std::to_string(actual[i]);
    }
  }
  return "";
}

Frame RandomFrame(uint32 seed) {
  std::mt19937 random(seed);
  Frame frame(kFrameBytes);
  for (uint8& byte : frame) byte = static_cast<uint8>(random());
  return frame;
}

// Black with a few hundred full-strength channel bytes here and there.
Frame DottedFrame(uint32 seed) {
  std::mt19937 random(seed);
  Frame frame(kFrameBytes, 0);
  for (int32 dot = 0; dot < 400; dot++) frame[random() % kFrameBytes] = 255;
  return frame;
}

// The test parameter is a path number, or kDispatch for BlurFrame itself.
constexpr int32 kDispatch = -1;

class BlurPathTest : public testing::TestWithParam<int32> {
 protected:
  void SetUp() override {
    if (GetParam() != kDispatch && !BlurPathAvailable(GetParam()))
      GTEST_SKIP() << "not on this CPU";
  }

  void Blur(Frame& frame) const {
    if (GetParam() == kDispatch) {
      BlurFrame(frame.data());
    } else {
      BlurFrameOnPath(GetParam(), frame.data());
    }
  }

  // Blurs a copy of start with the path and with the reference, passes
  // times, and expects the same bytes after every pass.
  void ExpectSameAsReference(const Frame& start, int32 passes = 1) const {
    Frame expected = start;
    Frame actual = start;
    for (int32 pass = 0; pass < passes; pass++) {
      ReferenceBlurFrame(expected.data());
      Blur(actual);
      const std::string difference = FirstDifference(expected, actual);
      ASSERT_TRUE(difference.empty()) << "after pass " << pass + 1 << ": " << difference;
    }
  }
};

TEST_P(BlurPathTest, MatchesReferenceOnRandomFrames) {
  for (uint32 seed : {1u, 2u, 3u, 20240517u, 4000000007u}) {
    SCOPED_TRACE("random frame, seed " + std::to_string(seed));
    ExpectSameAsReference(RandomFrame(seed));
  }
}

TEST_P(BlurPathTest, MatchesReferenceOnUniformFrames) {
  for (int32 value : {0, 1, 127, 128, 254, 255}) {
    SCOPED_TRACE("every byte " + std::to_string(value));
    ExpectSameAsReference(Frame(kFrameBytes, static_cast<uint8>(value)), 3);
  }
}

// A lone byte near the corners, the edge rows and columns, and where row r
// ends and row r+1 begins, where the left and right neighbours wrap.
TEST_P(BlurPathTest, MatchesReferenceOnLonePixels) {
  struct Spot {
    int32 col, row, channel, value;
  };
  const Spot spots[] = {
      {0, 0, 2, 255},     {319, 0, 0, 255},   {5, 0, 1, 200},     {0, 1, 2, 255},
      {1, 1, 1, 255},     {3, 1, 0, 255},     {4, 1, 2, 255},     {319, 1, 2, 255},
      {318, 1, 1, 255},   {316, 1, 0, 255},   {319, 57, 2, 255},  {0, 58, 1, 255},
      {160, 100, 2, 255}, {161, 100, 0, 1},   {0, 198, 2, 255},   {319, 198, 1, 255},
      {200, 198, 0, 255}, {0, 199, 2, 255},   {319, 199, 1, 255}, {100, 199, 0, 128},
      {10, 50, 3, 255},   {319, 120, 3, 255},
  };
  for (const Spot& spot : spots) {
    SCOPED_TRACE("byte " + std::to_string(spot.value) + " at col " + std::to_string(spot.col) +
                 ", row " + std::to_string(spot.row) + ", channel " + std::to_string(spot.channel));
    Frame frame(kFrameBytes, 0);
    frame[ByteIndex(spot.col, spot.row, spot.channel)] = static_cast<uint8>(spot.value);
    ExpectSameAsReference(frame, 2);
  }
}

TEST_P(BlurPathTest, MatchesReferenceOnTheCornerPixelOfRowZero) {
  // Pixel 319 is the left neighbour of the first blurred pixel.
  for (int32 value : {1, 64, 255}) {
    SCOPED_TRACE("corner bytes " + std::to_string(value));
    Frame frame(kFrameBytes, 0);
    for (int32 c = 0; c < 4; c++) frame[ByteIndex(319, 0, c)] = static_cast<uint8>(value);
    ExpectSameAsReference(frame, 2);
  }
}

// Frames follow each other: each blur starts from the last one's output,
// with new bright dots as the program adds them.
TEST_P(BlurPathTest, MatchesReferenceOverManyFrames) {
  for (uint32 seed : {7u, 99u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    Frame expected = RandomFrame(seed);
    Frame actual = expected;
    for (int32 pass = 1; pass <= 50; pass++) {
      for (int32 dot = 0; dot < 40; dot++) {
        const uint32 index = random() % kFrameBytes;
        expected[index] = actual[index] = 255;
      }
      ReferenceBlurFrame(expected.data());
      Blur(actual);
      const std::string difference = FirstDifference(expected, actual);
      ASSERT_TRUE(difference.empty()) << "after pass " << pass << ": " << difference;
    }
  }
}

TEST_P(BlurPathTest, LeavesEdgeRowsAndAlphaUntouched) {
  for (uint32 seed : {5u, 6u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Frame start = seed == 5u ? RandomFrame(seed) : DottedFrame(seed);
    Frame frame = start;
    Blur(frame);
    Blur(frame);
    for (int32 col = 0; col < kFrameWidth; col++) {
      for (int32 c = 0; c < 4; c++) {
        ASSERT_EQ(frame[ByteIndex(col, 0, c)], start[ByteIndex(col, 0, c)]) << "row 0, col " << col;
        ASSERT_EQ(frame[ByteIndex(col, kFrameHeight - 1, c)],
                  start[ByteIndex(col, kFrameHeight - 1, c)])
            << "row 199, col " << col;
      }
    }
    for (int32 pixel = 0; pixel < kFramePixels; pixel++) {
      ASSERT_EQ(frame[4 * pixel + 3], start[4 * pixel + 3]) << "alpha of pixel " << pixel;
    }
  }
}

std::string PathName(const testing::TestParamInfo<int32>& info) {
  switch (info.param) {
    case kDispatch:
      return "BlurFrame";
    case 0:
      return "Portable";
    case 1:
      return "Sse2";
    case 2:
      return "Avx2";
    default:
      return "Path" + std::to_string(info.param);
  }
}

INSTANTIATE_TEST_SUITE_P(AllPaths, BlurPathTest, testing::Range(kDispatch, kBlurPathCount),
                         PathName);

#if defined(__EMSCRIPTEN__)
// The web build compiles the SSE2 path to WebAssembly SIMD; without it the
// tests above would skip that path and the page would run the plain loop.
TEST(BlurPaths, WebBuildHasTheSse2Path) { EXPECT_TRUE(BlurPathAvailable(1)); }
#endif

// What one blur makes of a lone full red pixel at (col, row) on black: the
// pixels above and to its left take a quarter of it, it keeps an eighth,
// and the rest follows from the already blurred left and upper neighbours.
TEST(BlurFigures, LoneRedPixel) {
  struct Figure {
    int32 dx, dy, red;
  };
  const Figure figures[] = {
      {0, -1, 63}, {-1, 0, 63}, {0, 0, 31}, {1, -1, 15}, {-1, 1, 15},
      {1, 0, 11},  {0, 1, 11},  {1, 1, 5},  {-1, -1, 0}, {0, -2, 0},
  };
  struct Blurrer {
    const char* name;
    void (*blur)(uint8*);
  };
  const Blurrer blurrers[] = {{"BlurFrame", BlurFrame}, {"ReferenceBlurFrame", ReferenceBlurFrame}};
  for (const Blurrer& blurrer : blurrers) {
    for (const auto& [col, row] : {std::pair{160, 100}, std::pair{3, 2}, std::pair{318, 197}}) {
      SCOPED_TRACE(std::string(blurrer.name) + ", red pixel at col " + std::to_string(col) +
                   ", row " + std::to_string(row));
      Frame frame(kFrameBytes, 0);
      frame[ByteIndex(col, row, 2)] = 255;
      blurrer.blur(frame.data());
      for (const Figure& figure : figures) {
        EXPECT_EQ(frame[ByteIndex(col + figure.dx, row + figure.dy, 2)], figure.red)
            << "red at offset (" << figure.dx << ", " << figure.dy << ")";
      }
      for (int32 pixel = 0; pixel < kFramePixels; pixel++) {
        ASSERT_EQ(frame[4 * pixel + 1], 0) << "green of pixel " << pixel;
        ASSERT_EQ(frame[4 * pixel + 0], 0) << "blue of pixel " << pixel;
      }
    }
  }
}

}  // namespace
