// A frame as a PNG image.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace replay {

// Writes an opaque 320 x 200 PNG of `frame` (kFrameBytes) to `stream`.
std::optional<std::string> WritePng(FILE* stream, const uint8_t* frame);

}  // namespace replay
