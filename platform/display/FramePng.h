// A frame as a PNG file: the replay tool's --png and --frames-png and the
// desktop's saved picture write it with this one function, on the encoder
// the page's Save picture uses too (PngImage.h), so that the same frame
// gives the same bytes wherever it is saved.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "PixelView.h"

namespace display {

// Writes `frame` (blue, green, red, alpha bytes; alpha left out) to
// `stream` as an opaque 8-bit RGB PNG of its size, and flushes it. The
// reason ("the frame is empty", "out of memory", or the stream's error)
// when it cannot.
std::optional<std::string> WriteFramePng(FILE* stream, const session::PixelView& frame);

}  // namespace display
