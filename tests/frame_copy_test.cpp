// The desktop display's copy of frames into a window's framebuffer: the
// rows that differ from what it shows, and the scaled copy of a part.
#include <gtest/gtest.h>

#include <cstdint>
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

// A framebuffer that shows `frame` at `place`, black around it.
Target Showing(const Frame& frame, const FramePlacement& place) {
  Target target(frame.width * place.factor + 2 * place.x + 1,
                frame.height * place.factor + 2 * place.y + 1);
  FillBlack(target.Buffer());
  CopyScaled(frame.View(), WholeFrame(frame.View()), place, target.Buffer());
  return target;
}

TEST(ChangedRows, SpansTheRowsThatDifferFromWhatIsShown) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> changed;  // pixels of the frame shown
    PixelRect expected;
  };
  const std::vector<Case> cases = {
      {"nothing", {}, {}},
      {"one pixel", {{3, 1}}, {0, 1, 7, 2}},
      {"the last pixel of the last row", {{6, 3}}, {0, 3, 7, 4}},
      {"the first pixel of the first row", {{0, 0}}, {0, 0, 7, 1}},
      {"two rows apart: all from one to the other", {{1, 0}, {5, 2}}, {0, 0, 7, 3}},
  };
  for (const FramePlacement place : {FramePlacement{1, 0, 0}, FramePlacement{3, 2, 1}}) {
    for (const Case& c : cases) {
      Frame frame(7, 4, kBlue);
      frame.at(2, 2) = kRed;
      Target target = Showing(frame, place);
      for (auto [x, y] : c.changed) frame.at(x, y) ^= 0x00010000;
      EXPECT_EQ(ChangedRows(frame.View(), place, target.Buffer()), c.expected)
          << c.what << ", scale " << place.factor;
      Target copied = target;
      EXPECT_EQ(CopyChangedRows(frame.View(), place, copied.Buffer()), c.expected)
          << c.what << ", scale " << place.factor;
      EXPECT_EQ(copied.pixels, Showing(frame, place).pixels)
          << c.what << ", scale " << place.factor << ": the framebuffer shows the new frame";
    }
  }
}

TEST(ChangedRows, OfAFrameThatDoesNotFitOnlyThePartThatDoesCounts) {
  // A framebuffer smaller than the frame (a window shrunk by another
  // program): 4 x 3 of the 7 x 4 frame show.
  Frame frame(7, 4, kBlue);
  Target target(4, 3);
  FillBlack(target.Buffer());
  const FramePlacement place{1, 0, 0};
  CopyScaled(frame.View(), WholeFrame(frame.View()), place, target.Buffer());
  frame.at(5, 1) = kRed;  // beyond its right edge
  frame.at(2, 3) = kRed;  // below it
  EXPECT_EQ(ChangedRows(frame.View(), place, target.Buffer()), PixelRect{});
  EXPECT_EQ(CopyChangedRows(frame.View(), place, target.Buffer()), PixelRect{});
  frame.at(3, 2) = kRed;  // its last pixel
  EXPECT_EQ(CopyChangedRows(frame.View(), place, target.Buffer()), (PixelRect{0, 2, 7, 3}));
  EXPECT_EQ(target.at(3, 2), kRed);
  EXPECT_EQ(target.at(4, 2), kSentinel) << "nothing beyond the framebuffer's rows";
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
