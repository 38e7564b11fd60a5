// The frame's PNG file: our writer (PngImage.h) against libpng at its
// defaults (zlib's level 6, its adaptive filters), the writer the replay
// tool had before, over busy frames of the program itself. An iteration is
// one frame's file, the frames taken in turn; "bytes" is the mean size of
// a file.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdint>
#include <vector>

#include "AppDefs.h"
#include "PngImage.h"
#include "support/program_harness.h"

namespace {

// A press held while the pointer circles for 800 frames; every 40th frame
// from the 200th, when the window is full of trails.
const std::vector<std::vector<uint8>>& BusyFrames() {
  static const std::vector<std::vector<uint8>> frames = [] {
    std::vector<ProgramDriver::Step> steps;
    for (int i = 0; i < 160; i++) {
      const float x = 160 + 120 * float(i % 20) / 20 - 60, y = 100 + float(i % 7) * 12 - 36;
      steps.push_back({[=](display::Host& host, display::WindowId window) {
                         host.PostPointer(window, i == 0 ? B_MOUSE_DOWN : B_MOUSE_MOVED,
                                          BPoint(x, y), B_PRIMARY_MOUSE_BUTTON);
                       },
                       5});
    }
    const ProgramRun run = RunProgram(std::move(steps));
    std::vector<std::vector<uint8>> taken;
    for (size_t i = 200; i < run.frames.size(); i += 40) taken.push_back(run.frames[i]);
    return taken;
  }();
  return frames;
}

session::PixelView View(const std::vector<uint8>& frame) { return {frame.data(), 320, 200, 1280}; }

std::vector<uint8_t> Libpng(const session::PixelView& frame) {
  std::vector<uint8_t> file;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<uint8_t> row(size_t{3} * frame.width);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(
      png, &file,
      [](png_structp p, png_bytep data, size_t size) {
        auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
        out->insert(out->end(), data, data + size);
      },
      nullptr);
  png_set_IHDR(png, info, frame.width, frame.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int32_t y = 0; y < frame.height; y++) {
    const uint8_t* pixel = frame.bits + size_t(frame.bytesPerRow) * y;
    for (int32_t x = 0; x < frame.width; x++, pixel += 4) {
      row[3 * x + 0] = pixel[2];
      row[3 * x + 1] = pixel[1];
      row[3 * x + 2] = pixel[0];
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return file;
}

template <std::vector<uint8_t> (*encode)(const session::PixelView&)>
void Encode(benchmark::State& state) {
  const auto& frames = BusyFrames();
  size_t next = 0, bytes = 0, files = 0;
  for (auto _ : state) {
    const std::vector<uint8_t> file = encode(View(frames[next]));
    benchmark::DoNotOptimize(file.data());
    bytes += file.size();
    files++;
    next = (next + 1) % frames.size();
  }
  state.counters["bytes"] = double(bytes) / double(files);
  state.SetItemsProcessed(int64_t(files));
}

std::vector<uint8_t> Ours(const session::PixelView& frame) { return session::EncodePng(frame); }

BENCHMARK(Encode<Ours>)->Name("png/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(Encode<Libpng>)->Name("png/libpng")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
