// The PNG writer the replay tool, the desktop and the page share, read
// back with libpng and checked by pngcheck: the colours keep their
// channels, every pixel stays where it was, for any size and content; and
// its deflate read back with zlib.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Deflate.h"
#include "FramePng.h"
#include "FrameSize.h"
#include "PngImage.h"
#include "PngWriter.h"
#include "support/files.h"
#include "support/program_harness.h"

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

// A small deterministic noise source.
struct Noise {
  uint32_t state;
  uint8_t Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<uint8_t>(state >> 24);
  }
};

struct Decoded {
  std::string error;  // libpng's message, or ""
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

Decoded Decode(const std::vector<uint8_t>& file) {
  Decoded decoded;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
    decoded.error = image.message;
    return decoded;
  }
  decoded.width = image.width;
  decoded.height = image.height;
  image.format = PNG_FORMAT_RGB;
  decoded.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, decoded.rgb.data(), 0, nullptr))
    decoded.error = image.message;
  return decoded;
}

// pngcheck's verdict on `file`: "" when it finds nothing wrong, else what
// it says.
std::string Pngcheck(const std::vector<uint8_t>& file) {
  ScratchDirectory scratch;
  const std::string path = scratch / "frame.png";
  if (scratch.Path().empty() || !WriteWholeFile(path, std::string(file.begin(), file.end())))
    return "cannot write " + path;
  FILE* pipe = popen(("pngcheck -q '" + path + "' 2>&1").c_str(), "r");
  if (pipe == nullptr) return "cannot run pngcheck";
  std::string said;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) said += buffer;
  const int status = pclose(pipe);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
    return "no pngcheck (scripts/install-deps.sh installs it)";
  if (status != 0) return said.empty() ? "pngcheck failed" : said;
  return "";
}

// A frame of any size: blue, green, red, alpha pixels, rows `stride`
// bytes apart (the bytes between rows hold noise the writer must not take).
struct Picture {
  std::string name;
  int32_t width, height, stride;
  std::vector<uint8_t> bits;
  session::PixelView View() const { return {bits.data(), width, height, stride}; }
  // The same pixels with red first, as a canvas gives them.
  std::vector<uint8_t> Rgba() const {
    std::vector<uint8_t> swapped = bits;
    for (int32_t y = 0; y < height; y++)
      for (int32_t x = 0; x < width; x++)
        std::swap(swapped[y * stride + 4 * x], swapped[y * stride + 4 * x + 2]);
    return swapped;
  }
};

Picture Make(std::string name, int32_t width, int32_t height, int32_t padding,
             const std::function<void(int, int, uint8_t*)>& paint) {
  Picture frame{std::move(name), width, height, width * 4 + padding, {}};
  frame.bits.resize(size_t(frame.stride) * height);
  Noise noise{0x9e3779b9u};
  for (uint8_t& byte : frame.bits) byte = noise.Next();
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) paint(x, y, &frame.bits[size_t(y) * frame.stride + 4 * x]);
  return frame;
}

// The program's own frames: a press held while the pointer moves, then let
// go for the trails to fade.
std::vector<Picture> ProgramFrames() {
  using Step = ProgramDriver::Step;
  const auto at = [](float x, float y, int32 what, int frames) {
    return Step{[=](display::Host& host, display::WindowId window) {
                  host.PostPointer(window, what, BPoint(x, y),
                                   what == B_MOUSE_UP ? 0u : uint32(B_PRIMARY_MOUSE_BUTTON));
                },
                frames};
  };
  const ProgramRun run = RunProgram({at(40, 50, B_MOUSE_DOWN, 20), at(160, 100, B_MOUSE_MOVED, 40),
                                     at(300, 180, B_MOUSE_MOVED, 40), at(0, 0, B_MOUSE_UP, 60)});
  std::vector<Picture> frames;
  for (size_t index : {size_t{30}, size_t{100}, run.frames.size() - 1}) {
    if (index >= run.frames.size()) continue;
    frames.push_back({"program frame " + std::to_string(index + 1), run.contentWidth,
                      run.contentHeight, run.contentWidth * 4, run.frames[index]});
  }
  return frames;
}

TEST(PngWriter, EveryFrameReadsBackAsItWasAndPassesACheck) {
  Noise noise{12345};
  std::vector<Picture> pictures = {
      Make("all black", kWidth, kHeight, 0,
           [](int, int, uint8_t* p) { p[0] = p[1] = p[2] = 0, p[3] = 255; }),
      Make("noise", kWidth, kHeight, 0,
           [&](int, int, uint8_t* p) {
             p[0] = noise.Next(), p[1] = noise.Next(), p[2] = noise.Next();
           }),
      Make("one pixel", 1, 1, 0, [](int, int, uint8_t* p) { p[0] = 10, p[1] = 20, p[2] = 30; }),
      Make("one column", 1, 9, 4,
           [](int, int y, uint8_t* p) {
             p[0] = uint8_t(y * 30), p[1] = 7, p[2] = uint8_t(255 - y);
           }),
      Make("one row", 9, 1, 0,
           [](int x, int, uint8_t* p) { p[0] = p[1] = p[2] = uint8_t(x * 28); }),
      Make("odd width, gradients, padded rows", 321, 7, 12,
           [](int x, int y, uint8_t* p) {
             p[0] = uint8_t(x), p[1] = uint8_t(y * 40), p[2] = uint8_t(x + y);
           }),
      // More than a window of 32 KB between repeats, more than one block,
      // and stored pieces of at most 64 KB.
      Make("large, half noise", 1001, 301, 0,
           [&](int x, int y, uint8_t* p) {
             const bool plain = (x / 50 + y / 40) % 2 == 0;
             p[0] = plain ? uint8_t(y) : noise.Next();
             p[1] = plain ? 0 : noise.Next();
             p[2] = plain ? uint8_t(x / 4) : noise.Next();
           }),
  };
  for (Picture& frame : ProgramFrames()) pictures.push_back(std::move(frame));
  ASSERT_EQ(pictures.size(), 10u) << "the program's frames are missing";

  for (const Picture& frame : pictures) {
    SCOPED_TRACE(frame.name);
    const std::vector<uint8_t> file = session::EncodePng(frame.View());
    const Decoded decoded = Decode(file);
    ASSERT_EQ(decoded.error, "");
    EXPECT_EQ(decoded.width, uint32_t(frame.width));
    EXPECT_EQ(decoded.height, uint32_t(frame.height));
    int wrong = 0;
    for (int32_t y = 0; y < frame.height; y++)
      for (int32_t x = 0; x < frame.width; x++) {
        const uint8_t* in = &frame.bits[size_t(y) * frame.stride + 4 * x];
        const uint8_t* out = &decoded.rgb[(size_t(y) * frame.width + x) * 3];
        if ((out[0] != in[2] || out[1] != in[1] || out[2] != in[0]) && wrong++ < 3)
          ADD_FAILURE() << "pixel " << x << "," << y;
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(Pngcheck(file), "");
    // The page hands the same pixels over red first: the same file.
    const std::vector<uint8_t> rgba = frame.Rgba();
    EXPECT_EQ(session::EncodePng({rgba.data(), frame.width, frame.height, frame.stride},
                                 session::PixelOrder::kRgba),
              file);
  }
}

TEST(PngWriter, SaysWhyItWritesNothing) {
  const uint8_t pixel[4] = {1, 2, 3, 255};
  for (const session::PixelView& empty :
       {session::PixelView{nullptr, 1, 1, 4}, session::PixelView{pixel, 0, 1, 4},
        session::PixelView{pixel, 1, 0, 4}, session::PixelView{pixel, -1, 1, 4}}) {
    EXPECT_TRUE(session::EncodePng(empty).empty());
    EXPECT_EQ(display::WriteFramePng(stdout, empty), "the frame is empty");
  }
  FILE* full = std::fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(display::WriteFramePng(full, {pixel, 1, 1, 4}), std::string(std::strerror(ENOSPC)));
  std::fclose(full);
}

// Inputs that take each of the deflate's ways: a block short enough for
// the fixed codes (their nine-bit literals too), matches as long as they
// go and as far back as the window lets, repeats further back than that,
// bytes that do not compress (stored), short repeats of every period, and
// nothing at all.
TEST(Deflate, ZlibReadsBackWhatItCompressed) {
  Noise noise{777};
  const auto random = [&](size_t size) {
    std::vector<uint8_t> bytes(size);
    for (uint8_t& byte : bytes) byte = noise.Next();
    return bytes;
  };
  const auto twice = [](std::vector<uint8_t> piece) {
    std::vector<uint8_t> both = piece;
    both.insert(both.end(), piece.begin(), piece.end());
    return both;
  };
  std::vector<uint8_t> periods;
  for (int period = 1; period < 40; period++)
    for (int i = 0; i < 300; i++) periods.push_back(uint8_t(i % period + period));
  std::vector<uint8_t> mixed;
  for (int piece = 0; piece < 40; piece++) {
    const std::vector<uint8_t> bytes =
        piece % 3 == 0 ? random(3000) : std::vector<uint8_t>(5000, uint8_t(piece));
    mixed.insert(mixed.end(), bytes.begin(), bytes.end());
  }
  const struct {
    const char* name;
    std::vector<uint8_t> data;
  } cases[] = {
      {"empty", {}},
      {"one byte", {42}},
      {"a short run of high bytes",
       [] {
         std::vector<uint8_t> high;
         for (int i = 0; i < 100; i++) high.push_back(uint8_t(200 + i % 10));
         return high;
       }()},
      {"zeros", std::vector<uint8_t>(200000, 0)},
      {"noise", random(150000)},
      {"noise again within the window", twice(random(32000))},
      {"noise again past the window", twice(random(40000))},
      {"short periods", periods},
      {"runs and noise", mixed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> compressed = session::ZlibCompress(c.data);
    std::vector<uint8_t> back(c.data.size() + 1);
    uLongf size = back.size();
    ASSERT_EQ(uncompress(back.data(), &size, compressed.data(), compressed.size()), Z_OK);
    back.resize(size);
    EXPECT_TRUE(back == c.data) << "what zlib reads back differs";
    // Stored where nothing compresses: the bytes, five more a block (of
    // 16384 symbols at most, so as many bytes at least), and the stream's
    // six.
    EXPECT_LE(compressed.size(), c.data.size() + 5 * (c.data.size() / 16384 + 1) + 6);
  }
}

TEST(Deflate, Adler32IsZlibs) {
  // All 255s make the largest sums, past which a late reduction overflows.
  for (const std::vector<uint8_t>& bytes :
       {std::vector<uint8_t>{}, std::vector<uint8_t>(1, 1), std::vector<uint8_t>(1 << 20, 255)}) {
    EXPECT_EQ(session::Adler32(bytes), adler32(1, bytes.data(), uInt(bytes.size())));
  }
}

}  // namespace
