// A frame's pixels as a window shows them: blue, green, red and alpha
// bytes, rows top to bottom, `bytesPerRow` apart. Valid only while whoever
// hands it over says so.
#pragma once

#include <cstdint>

namespace session {

struct PixelView {
  const uint8_t* bits;
  int32_t width;
  int32_t height;
  int32_t bytesPerRow;
};

}  // namespace session
