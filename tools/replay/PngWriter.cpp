#include "PngWriter.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <vector>

#include "FrameSize.h"
#include "PartialPath.h"

namespace replay {

std::optional<std::string> WritePng(FILE* stream, const uint8_t* frame) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return std::string("out of memory");
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return std::string("out of memory");
  }
  std::vector<uint8_t> row(kWidth * 3);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return std::string("cannot write the PNG image");
  }
  png_init_io(png, stream);
  png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < kHeight; y++) {
    const uint8_t* pixel = frame + size_t{4} * kWidth * y;
    for (int x = 0; x < kWidth; x++, pixel += 4) {
      row[3 * x + 0] = pixel[2];
      row[3 * x + 1] = pixel[1];
      row[3 * x + 2] = pixel[0];
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  if (std::fflush(stream) != 0 || std::ferror(stream)) return Reason(errno ? errno : EIO);
  return std::nullopt;
}

}  // namespace replay
