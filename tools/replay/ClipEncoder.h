// Writes frames as a video clip with the FFmpeg libraries, encoding each
// frame as it comes, so memory does not grow with the clip's length. The
// libraries are loaded by the first call that needs them
// (FfmpegLibraries.h).
//   .mp4   H.264, yuv420p
//   .webm  VP9, yuv420p
//   .gif   an animated GIF that loops, on a palette made for the clip
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ClipPlan.h"
#include "GifPalette.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwsContext;

namespace replay {

using session::ClipFormat;
using session::kGifFps;
using session::kMaxFps;
using session::kMaxGifFps;
using session::kMaxScale;
using session::kSessionFps;

// The format a clip's name asks for, or nothing for an unknown extension.
std::optional<ClipFormat> ClipFormatOf(const std::string& path);
// Why this FFmpeg cannot write the format (its libraries missing
// included), or nothing when it can.
std::optional<std::string> MissingEncoder(ClipFormat format);

struct ClipSettings {
  ClipFormat format = ClipFormat::Mp4;
  int fps = kSessionFps;
  int scale = 1;
  const session::GifPalette* palette = nullptr;  // for a GIF
};

class ClipEncoder {
 public:
  ClipEncoder() = default;
  ~ClipEncoder();
  ClipEncoder(const ClipEncoder&) = delete;
  ClipEncoder& operator=(const ClipEncoder&) = delete;

  // Starts the clip in the file `path` (which must exist; it is
  // overwritten). The reason on failure.
  std::optional<std::string> Open(const std::string& path, const ClipSettings& settings);
  // One 320 x 200 BGRA frame.
  std::optional<std::string> Frame(const uint8_t* bgra);
  // Flushes the encoder and finishes the file.
  std::optional<std::string> Finish();

 private:
  std::optional<std::string> Send(AVFrame* frame);
  void Release();

  ClipSettings fSettings;
  AVFormatContext* fFormat = nullptr;
  AVCodecContext* fCodec = nullptr;
  AVStream* fStream = nullptr;
  AVFrame* fFrame = nullptr;
  AVPacket* fPacket = nullptr;
  SwsContext* fConvert = nullptr;
  std::vector<uint8_t> fScaled;  // the enlarged BGRA frame, for scale > 1
  std::vector<uint8_t> fMapped;  // a GIF frame's palette indices, unscaled
  int64_t fCount = 0;
  bool fHeaderWritten = false;
};

}  // namespace replay
