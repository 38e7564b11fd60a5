#include "FramePng.h"

#include <png.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace display {

std::optional<std::string> WriteFramePng(FILE* stream, const session::PixelView& frame) {
  if (frame.width <= 0 || frame.height <= 0 || frame.bits == nullptr)
    return std::string("the frame is empty");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return std::string("out of memory");
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return std::string("out of memory");
  }
  std::vector<uint8_t> row(size_t{3} * frame.width);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return std::string("cannot write the PNG image");
  }
  png_init_io(png, stream);
  png_set_IHDR(png, info, static_cast<png_uint_32>(frame.width),
               static_cast<png_uint_32>(frame.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int32_t y = 0; y < frame.height; y++) {
    const uint8_t* pixel = frame.bits + static_cast<size_t>(frame.bytesPerRow) * y;
    for (int32_t x = 0; x < frame.width; x++, pixel += 4) {
      row[3 * x + 0] = pixel[2];
      row[3 * x + 1] = pixel[1];
      row[3 * x + 2] = pixel[0];
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  if (std::fflush(stream) != 0 || std::ferror(stream))
    return std::string(std::strerror(errno ? errno : EIO));
  return std::nullopt;
}

}  // namespace display
