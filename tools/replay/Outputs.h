// Where the replay tool writes frames: a raw stream and PNG images. Files
// are written beside their final name and renamed into place when whole,
// so a failed run leaves nothing half-written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace replay {

// A frame buffer: 320 x 200 pixels of blue, green, red, alpha bytes.
constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr size_t kFrameBytes = size_t{kWidth} * kHeight * 4;

// A file that appears under its name only once Commit() succeeds.
class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile();  // removes the unfinished file
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // The reason on failure.
  std::optional<std::string> Open(const std::string& path);
  FILE* Stream() const { return fStream; }
  std::optional<std::string> Commit();

 private:
  std::string fPath;
  std::string fTemporary;
  FILE* fStream = nullptr;
};

// Writes an opaque 320 x 200 PNG of `frame` (kFrameBytes) to `stream`.
std::optional<std::string> WritePng(FILE* stream, const uint8_t* frame);
// The same into a file of its own, atomically.
std::optional<std::string> WritePngFile(const std::string& path, const uint8_t* frame);

}  // namespace replay
