// The replay tool's PNG writer, read back with libpng: the colours keep
// their channels and every pixel stays where it was.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "FrameSize.h"
#include "PngWriter.h"

namespace {

using replay::kFrameBytes;
using replay::kHeight;
using replay::kWidth;

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

// Blue, with a red L in the top-left corner (three down, two across) and
// one green pixel near the bottom-right: a swap of red and blue, a mirror
// or a flip each moves something.
Rgb Expected(int x, int y) {
  if ((x == 0 && y < 3) || (y == 0 && x < 2)) return {255, 0, 0};
  if (x == kWidth - 2 && y == kHeight - 1) return {0, 255, 0};
  return {0, 0, 255};
}

// The frame buffer's own order: blue, green, red, alpha.
std::vector<uint8_t> Frame() {
  std::vector<uint8_t> frame(kFrameBytes);
  for (int y = 0; y < kHeight; y++)
    for (int x = 0; x < kWidth; x++) {
      const Rgb colour = Expected(x, y);
      uint8_t* pixel = &frame[(size_t{kWidth} * y + x) * 4];
      pixel[0] = colour.b;
      pixel[1] = colour.g;
      pixel[2] = colour.r;
      pixel[3] = 255;
    }
  return frame;
}

TEST(PngWriter, KeepsEachPixelsColourAndPlace) {
  char* bytes = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&bytes, &size);
  ASSERT_NE(stream, nullptr);
  const std::vector<uint8_t> frame = Frame();
  EXPECT_EQ(replay::WritePng(stream, frame.data()), std::nullopt);
  std::fclose(stream);
  const std::vector<uint8_t> file(bytes, bytes + size);
  std::free(bytes);

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, file.data(), file.size())) << image.message;
  EXPECT_EQ(image.width, png_uint_32(kWidth));
  EXPECT_EQ(image.height, png_uint_32(kHeight));
  EXPECT_EQ(image.format & PNG_FORMAT_FLAG_ALPHA, 0u) << "the picture is opaque";
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << image.message;

  int wrong = 0;
  for (int y = 0; y < kHeight; y++)
    for (int x = 0; x < kWidth; x++) {
      const uint8_t* p = &pixels[(size_t{kWidth} * y + x) * 3];
      const Rgb got{p[0], p[1], p[2]};
      if (got != Expected(x, y) && wrong++ < 5)
        ADD_FAILURE() << "pixel " << x << "," << y << " is " << int{got.r} << " " << int{got.g}
                      << " " << int{got.b};
    }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
