#include "Outputs.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

namespace replay {

namespace {

// The process's umask, read once (reading it means setting it).
mode_t CurrentUmask() {
  static const mode_t mask = [] {
    const mode_t old = umask(022);
    umask(old);
    return old;
  }();
  return mask;
}

}  // namespace

AtomicFile::~AtomicFile() {
  if (fStream != nullptr) {
    std::fclose(fStream);
    if (!fTemporary.empty()) std::remove(fTemporary.c_str());
  }
}

std::optional<std::string> AtomicFile::Open(const std::string& path) {
  fPath = path;
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    // A device or a pipe is written in place; renaming over it would
    // replace it.
    fTemporary.clear();
    fStream = std::fopen(path.c_str(), "wb");
    if (fStream == nullptr) return std::string(std::strerror(errno));
    return std::nullopt;
  }
  fTemporary = path + ".partial-XXXXXX";
  std::vector<char> name(fTemporary.begin(), fTemporary.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) return std::string(std::strerror(errno));
  fTemporary = name.data();
  // mkstemp makes the file private; give it the mode a new file gets.
  fchmod(fd, 0666 & ~CurrentUmask());
  fStream = fdopen(fd, "wb");
  if (fStream == nullptr) {
    const int error = errno;
    close(fd);
    std::remove(fTemporary.c_str());
    return std::string(std::strerror(error));
  }
  return std::nullopt;
}

std::optional<std::string> AtomicFile::Commit() {
  FILE* stream = fStream;
  fStream = nullptr;
  int error = 0;
  if (std::fflush(stream) != 0 || std::ferror(stream)) error = errno ? errno : EIO;
  if (std::fclose(stream) != 0 && error == 0) error = errno;
  if (fTemporary.empty()) return error ? std::optional<std::string>(std::strerror(error)) : std::nullopt;
  if (error == 0 && std::rename(fTemporary.c_str(), fPath.c_str()) != 0) error = errno;
  if (error != 0) {
    std::remove(fTemporary.c_str());
    return std::string(std::strerror(error));
  }
  return std::nullopt;
}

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
  if (std::ferror(stream)) return std::string(std::strerror(errno));
  return std::nullopt;
}

std::optional<std::string> WritePngFile(const std::string& path, const uint8_t* frame) {
  AtomicFile file;
  if (auto error = file.Open(path)) return error;
  if (auto error = WritePng(file.Stream(), frame)) return error;
  return file.Commit();
}

}  // namespace replay
