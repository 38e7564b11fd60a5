/*
 * Encodes the whole picture in memory before writing, so a failed encoding leaves the stream
 * untouched.
 */
#include "FramePng.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "PngImage.h"

namespace display {

std::optional<std::string> WriteFramePng(FILE* stream, const session::PixelView& frame) {
  std::vector<uint8_t> png;
  try {
    png = session::EncodePng(frame);
  } catch (const std::bad_alloc&) {
    return std::string("out of memory");
  }
  if (png.empty()) return std::string("the frame is empty");
  // Cleared so that an older error is not reported; a failure that sets no errno reads as EIO.
  errno = 0;
  if (std::fwrite(png.data(), 1, png.size(), stream) != png.size() || std::fflush(stream) != 0 ||
      std::ferror(stream))
    return std::string(std::strerror(errno ? errno : EIO));
  return std::nullopt;
}

}  // namespace display
