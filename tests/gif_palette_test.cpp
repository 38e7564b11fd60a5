// The GIF palette on frames made here: true colours stay themselves, and a
// palette handed over by its entries maps as the one that made them.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "GifPalette.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;

struct Rgb {
  uint8_t r, g, b;
};

uint32_t Packed(Rgb c) { return uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b; }

// A BGRA frame: a smooth ramp of many colours (so that the palette's boxes
// have something to share out), with a rectangle of each `areas` colour
// laid over it, rows [20 * i + 10, 20 * i + 30) by columns [40, 200).
std::vector<uint8_t> Frame(const std::vector<Rgb>& areas, int shift = 0) {
  std::vector<uint8_t> frame(size_t{4} * kWidth * kHeight);
  for (int y = 0; y < kHeight; y++)
    for (int x = 0; x < kWidth; x++) {
      uint8_t* p = &frame[(size_t(y) * kWidth + x) * 4];
      Rgb c{uint8_t((x + shift) * 255 / (kWidth + 40)), uint8_t(y * 255 / kHeight),
            uint8_t((x * 3 + y * 5 + shift) % 251)};
      for (size_t i = 0; i < areas.size(); i++)
        if (y >= int(20 * i) + 10 && y < int(20 * i) + 30 && x >= 40 && x < 200) c = areas[i];
      p[0] = c.b;
      p[1] = c.g;
      p[2] = c.r;
      p[3] = 255;
    }
  return frame;
}

std::vector<uint8_t> Mapped(const session::GifPalette& palette, const std::vector<uint8_t>& frame) {
  std::vector<uint8_t> indices(size_t{kWidth} * kHeight);
  palette.Map(frame.data(), kWidth, kHeight, indices.data());
  return indices;
}

bool Holds(const session::GifPalette& palette, uint32_t rgb) {
  for (int i = 0; i < session::GifPalette::kColours; i++)
    if ((palette.Entries()[i] & 0xffffff) == rgb) return true;
  return false;
}

TEST(GifPalette, ColoursThatCoverMuchOfTheClipStayExact) {
  // Black, white, an odd blue and a dark red each cover 3200 pixels a
  // frame, 5 % of it; the ramp under them has thousands of other colours.
  const std::vector<Rgb> areas = {{0, 0, 0}, {255, 255, 255}, {37, 99, 201}, {3, 1, 0}};
  session::GifPalette palette;
  std::vector<std::vector<uint8_t>> frames;
  for (int shift = 0; shift < 40; shift += 8) {
    frames.push_back(Frame(areas, shift));
    palette.Count(frames.back().data(), kWidth * kHeight);
  }
  palette.Build();
  for (const Rgb& area : areas) {
    SCOPED_TRACE(::testing::Message() << std::hex << Packed(area));
    EXPECT_TRUE(Holds(palette, Packed(area)));
  }
  // Every pixel of an area maps to its very colour, whatever the dither
  // does around it.
  for (const auto& frame : frames) {
    const std::vector<uint8_t> indices = Mapped(palette, frame);
    for (size_t i = 0; i < areas.size(); i++)
      for (int y = int(20 * i) + 10; y < int(20 * i) + 30; y++)
        for (int x = 40; x < 200; x++) {
          const uint32_t entry = palette.Entries()[indices[size_t(y) * kWidth + x]];
          ASSERT_EQ(entry & 0xffffff, Packed(areas[i])) << "at (" << x << ", " << y << ")";
          ASSERT_EQ(entry >> 24, 0xffu) << "an area colour is transparent";
        }
  }
}

TEST(GifPalette, BlackAndWhiteAreAlwaysThere) {
  struct Case {
    const char* what;
    std::vector<std::vector<uint8_t>> frames;
  };
  const Case cases[] = {
      {"no frame", {}},
      {"a ramp without either", {Frame({})}},
      {"one grey", {std::vector<uint8_t>(size_t{4} * kWidth * kHeight, 128)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    session::GifPalette palette;
    for (const auto& frame : c.frames) palette.Count(frame.data(), kWidth * kHeight);
    palette.Build();
    EXPECT_TRUE(Holds(palette, 0x000000));
    EXPECT_TRUE(Holds(palette, 0xffffff));
    EXPECT_EQ(palette.Entries()[session::GifPalette::kTransparent] >> 24, 0u);
  }
}

// The tool makes the palette in one process and maps in another, which
// gets the entries alone.
TEST(GifPalette, EntriesHandedOverMapAsTheOriginal) {
  const std::vector<Rgb> areas = {{0, 0, 0}, {37, 99, 201}};
  session::GifPalette made;
  for (int shift = 0; shift < 24; shift += 8) {
    const auto frame = Frame(areas, shift);
    made.Count(frame.data(), kWidth * kHeight);
  }
  made.Build();
  session::GifPalette handed;
  handed.Set(made.Entries());
  EXPECT_EQ(handed.Entries(), made.Entries());
  const auto frame = Frame(areas, 4);
  EXPECT_EQ(Mapped(handed, frame), Mapped(made, frame));
}

}  // namespace
