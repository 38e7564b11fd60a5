/*
 * Writes a frame as PNG, its rows packed at four bytes a pixel.
 */
#include "PngWriter.h"

#include "FramePng.h"
#include "FrameSize.h"

namespace replay {

std::optional<std::string> WritePng(FILE* stream, const uint8_t* frame) {
  return display::WriteFramePng(stream, {frame, kWidth, kHeight, kWidth * 4});
}

}  // namespace replay
