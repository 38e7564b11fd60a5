// The page's Save picture: the frame shown on the canvas as the PNG file
// that the replay tool and the desktop write of the same frame
// (PngImage.h), byte for byte, where the browser's own encoder would
// compress it otherwise.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "PngImage.h"

// The page's call, on the browser's main thread (web_display.js).
extern "C" {

// The PNG file of the `width` x `height` pixels at `rgba` (a canvas's
// image data: red, green, blue and alpha bytes, rows one after the other),
// as a block to give back to smirrel_web_free(): the file's size as a
// 32-bit word, then its bytes. Null for no pixels or without memory.
EMSCRIPTEN_KEEPALIVE uint8_t* smirrel_web_png_of(const uint8_t* rgba, int32_t width,
                                                 int32_t height) {
  if (rgba == nullptr || width <= 0 || height <= 0 || width > INT32_MAX / 4) return nullptr;
  std::vector<uint8_t> png;
  try {
    png = session::EncodePng({rgba, width, height, width * 4}, session::PixelOrder::kRgba);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (png.empty()) return nullptr;
  const int32_t size = static_cast<int32_t>(png.size());
  auto* block = static_cast<uint8_t*>(std::malloc(sizeof size + png.size()));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &size, sizeof size);
  std::memcpy(block + sizeof size, png.data(), png.size());
  return block;
}
}
