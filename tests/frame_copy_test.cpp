// The desktop display's copy of frames into a window's framebuffer: what
// changed since the frame shown last, and the scaled copy of that part.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

#include "FrameCopy.h"

namespace display {

void PrintTo(const PixelRect& r, std::ostream* out) {
  *out << "[" << r.left << ", " << r.right << ") x [" << r.top << ", " << r.bottom << ")";
}

namespace {

constexpr uint32_t kRed = 0xffff0000;
constexpr uint32_t kBlue = 0xff0000ff;
constexpr uint32_t kSentinel = 0x5a5a5a5a;

// A frame of 32-bit pixels (blue, green, red, alpha bytes: 0xAARRGGBB).
struct Frame {
  int width;
  int height;
  std::vector<uint32_t> pixels;

  Frame(int w, int h, uint32_t fill = 0) : width(w), height(h), pixels(w * h, fill) {}
  uint32_t& at(int x, int y) { return pixels[y * width + x]; }
  PixelView View() const {
    return {reinterpret_cast<const uint8*>(pixels.data()), width, height, width * 4};
  }
};

// A framebuffer with a pitch wider than its rows, filled with a sentinel.
struct Target {
  int width;
  int height;
  int pitchPixels;
  std::vector<uint32_t> pixels;

  Target(int w, int h) : width(w), height(h), pitchPixels(w + 3), pixels((w + 3) * h, kSentinel) {}
  uint32_t at(int x, int y) const { return pixels[y * pitchPixels + x]; }
  Framebuffer Buffer() {
    return {reinterpret_cast<uint8_t*>(pixels.data()), width, height, pitchPixels * 4};
  }
};

// Red on blue, 5 x 3, with one pixel of each corner its own.
Frame Asymmetric() {
  Frame frame(5, 3, kBlue);
  frame.at(0, 0) = kRed;
  frame.at(4, 0) = 0xff00ff00;
  frame.at(0, 2) = 0xff123456;
  frame.at(4, 2) = 0xff654321;
  return frame;
}

TEST(ShownFrame, TellsWhereTheNextFrameDiffers) {
  struct Step {
    const char* what;
    std::vector<std::pair<int, int>> changed;  // pixels of the frame before that change
    PixelRect expected;
  };
  const std::vector<Step> steps = {
      {"the same frame again", {}, {}},
      {"one pixel", {{3, 1}}, {3, 1, 4, 2}},
      {"the first and last pixel of a row", {{0, 2}, {6, 2}}, {0, 2, 7, 3}},
      {"two corners far apart", {{1, 0}, {5, 3}}, {1, 0, 6, 4}},
      {"the last pixel alone", {{6, 3}}, {6, 3, 7, 4}},
      {"nothing after a change", {}, {}},
  };
  Frame frame(7, 4, kBlue);
  ShownFrame shown;
  EXPECT_EQ(shown.Take(frame.View()), (PixelRect{0, 0, 7, 4})) << "the first frame is all new";
  uint32_t color = 1;
  for (const Step& step : steps) {
    for (auto [x, y] : step.changed) frame.at(x, y) = color++;
    EXPECT_EQ(shown.Take(frame.View()), step.expected) << step.what;
    const PixelView kept = shown.View();
    EXPECT_EQ(std::memcmp(kept.bits, frame.pixels.data(), frame.pixels.size() * 4), 0)
        << step.what << ": the frame kept is the one taken";
  }
}

TEST(ShownFrame, AFrameOfAnotherSizeOrAForgottenOneIsAllNew) {
  ShownFrame shown;
  shown.Take(Frame(7, 4).View());
  EXPECT_EQ(shown.Take(Frame(7, 5).View()), (PixelRect{0, 0, 7, 5}));
  EXPECT_EQ(shown.Take(Frame(7, 5).View()), PixelRect{});
  shown.Forget();
  EXPECT_EQ(shown.Take(Frame(7, 5).View()), (PixelRect{0, 0, 7, 5}));
}

TEST(ShownFrame, ReadsRowsAtTheirPitch) {
  // Rows of 3 pixels, 5 apart: what lies between them is not the frame's.
  std::vector<uint32_t> pixels(5 * 2, kSentinel);
  const PixelView view{reinterpret_cast<const uint8*>(pixels.data()), 3, 2, 5 * 4};
  ShownFrame shown;
  shown.Take(view);
  pixels[3] = 1;  // beyond the first row's end
  EXPECT_EQ(shown.Take(view), PixelRect{});
  pixels[5 + 2] = 1;
  EXPECT_EQ(shown.Take(view), (PixelRect{2, 1, 3, 2}));
}

TEST(CopyScaled, PlacesEachPixelAsASquareAndTouchesNothingElse) {
  struct Case {
    const char* what;
    int factor, x, y;
    PixelRect area;
  };
  const std::vector<Case> cases = {
      {"whole, scale 1", 1, 0, 0, {0, 0, 5, 3}},
      {"whole, scale 3, centred", 3, 2, 1, {0, 0, 5, 3}},
      {"a part, scale 2", 2, 1, 0, {1, 1, 4, 3}},
      {"one pixel, scale 4", 4, 0, 2, {4, 2, 5, 3}},
  };
  const Frame frame = Asymmetric();
  for (const Case& c : cases) {
    Target target(frame.width * c.factor + 2 * c.x + 1, frame.height * c.factor + 2 * c.y);
    const FramePlacement place{c.factor, c.x, c.y};
    CopyScaled(frame.View(), c.area, place, target.Buffer());
    for (int ty = 0; ty < target.height; ty++) {
      for (int tx = 0; tx < target.pitchPixels; tx++) {
        const int fx = (tx - c.x) / c.factor, fy = (ty - c.y) / c.factor;
        const bool inside = tx >= c.x && ty >= c.y && tx < target.width && fx >= c.area.left &&
                            fx < c.area.right && fy >= c.area.top && fy < c.area.bottom;
        const uint32_t expected = inside ? frame.pixels[fy * frame.width + fx] : kSentinel;
        ASSERT_EQ(target.pixels[ty * target.pitchPixels + tx], expected)
            << c.what << " at " << tx << ", " << ty;
      }
    }
    EXPECT_EQ(ScaledRect(c.area, place),
              (PixelRect{c.x + c.area.left * c.factor, c.y + c.area.top * c.factor,
                         c.x + c.area.right * c.factor, c.y + c.area.bottom * c.factor}))
        << c.what;
  }
}

TEST(CopyScaled, LeavesOutWhatFallsOutsideTheTarget) {
  // A framebuffer that shrank under the frame: two whole columns and one
  // whole row of scale-2 pixels fit, and no pixel of it is written beyond.
  const Frame frame = Asymmetric();
  Target target(5, 3);
  CopyScaled(frame.View(), {0, 0, 5, 3}, {2, 0, 0}, target.Buffer());
  for (int ty = 0; ty < target.height; ty++)
    for (int tx = 0; tx < target.pitchPixels; tx++) {
      const bool inside = tx < 4 && ty < 2;
      ASSERT_EQ(target.at(tx, ty), inside ? frame.pixels[tx / 2] : kSentinel) << tx << ", " << ty;
    }
}

TEST(FillBlack, BlackensTheRowsAndNotThePitchBeyond) {
  Target target(4, 2);
  FillBlack(target.Buffer());
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < target.pitchPixels; x++)
      EXPECT_EQ(target.at(x, y), x < 4 ? 0u : kSentinel) << x << ", " << y;
}

TEST(PixelRect, UnitesIntoTheSmallestHoldingBoth) {
  const PixelRect a{1, 2, 3, 4}, b{5, 0, 6, 3};
  EXPECT_EQ(a.United(b), (PixelRect{1, 0, 6, 4}));
  EXPECT_EQ(a.United(PixelRect{}), a);
  EXPECT_EQ(PixelRect{}.United(b), b);
  EXPECT_TRUE(PixelRect{}.Empty());
}

}  // namespace
}  // namespace display
