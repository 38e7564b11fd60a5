// A frame as the bytes of a PNG file, made here on nothing but the C++
// library, so that the replay tool, the desktop and the page give the same
// bytes for the same frame.
#pragma once

#include <cstdint>
#include <vector>

#include "PixelView.h"

namespace session {

// The order of a pixel's four bytes: the frame buffer's (blue first), or a
// browser canvas's (red first). The fourth, alpha, is left out either way.
enum class PixelOrder { kBgra, kRgba };

// An opaque 8-bit RGB PNG of `frame`, its size; each row's filter is the one
// whose bytes sum smallest as signed differences, the image data deflated
// (Deflate.h). Empty for an empty frame (no pixels, or no bits).
std::vector<uint8_t> EncodePng(const PixelView& frame, PixelOrder order = PixelOrder::kBgra);

}  // namespace session
