/*
 * Hands replayed frames to the outputs asked for (a raw stream, a picture of the last frame, a
 * folder of frames, a clip) or to a palette's colour count. Open or CountColours sets it up, Wants
 * tells whether Frame has a use for a number, and Close finishes and publishes the outputs or
 * discards them. The first failure stays in fError: from then on Wants refuses frames, Frame
 * ignores them, and Close publishes no further output.
 */
#include "Outputs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include "ClipEncoder.h"
#include "GifPalette.h"
#include "PartialPath.h"
#include "PngWriter.h"
#include "Progress.h"

namespace replay {

FrameOutputs::FrameOutputs() = default;
FrameOutputs::~FrameOutputs() = default;

session::ClipPlan FrameOutputs::ClipOf() const {
  session::ClipPlan clip;
  clip.range = {fOptions.from, fOptions.to};
  clip.pace = {fOptions.fps, fOptions.clipEvery};
  clip.scale = fOptions.scale;
  return clip;
}

std::optional<std::string> FrameOutputs::Open(const ReplayOptions& options,
                                              const session::GifPalette* palette) {
  fOptions = options;
  fClip = ClipOf();
  InstallCleanupHandlers();
  if (options.rawPath == "-") {
    // fRaw stays unopened here, so Close flushes standard output itself and has no name to publish
    // for it.
    fRawStream = stdout;
  } else if (!options.rawPath.empty()) {
    if (auto error = fRaw.Open(options.rawPath))
      return "cannot write " + options.rawPath + ": " + *error;
    fRawStream = fRaw.Stream();
  }
  if (!options.pngPath.empty()) {
    if (auto error = fPng.Open(options.pngPath))
      return "cannot write " + options.pngPath + ": " + *error;
    fLast.resize(kFrameBytes);
  }
  if (!options.framesDirectory.empty()) {
    if (auto error = fFrames.Open(options.framesDirectory, options.every))
      return "cannot write to " + options.framesDirectory + ": " + *error;
  }
  if (!options.videoPath.empty()) {
    const std::string& path = options.videoPath;
    if (auto error = fVideo.Open(path)) return "cannot write " + path + ": " + *error;
    ClipSettings settings;
    // A path that tells no format is encoded as MP4.
    settings.format = ClipFormatOf(path).value_or(ClipFormat::Mp4);
    settings.fps = options.fps;
    settings.scale = options.scale;
    settings.palette = palette;
    fEncoder = std::make_unique<ClipEncoder>();
    // The encoder writes the file by its name. Ours is closed only once the
    // encoder has it open, so a FIFO's reader never sees an end between the
    // two.
    if (auto error = fEncoder->Open(fVideo.WritePath(), settings))
      return "cannot write " + path + ": " + *error;
    if (auto error = fVideo.Finish()) return "cannot write " + path + ": " + *error;
  }
  return std::nullopt;
}

// Opens no output, so Wants and Frame then act only on the frames that the clip takes.
void FrameOutputs::CountColours(session::GifPalette* palette, const ReplayOptions& options) {
  fCounting = palette;
  fOptions.clipEvery = options.clipEvery;
  fOptions.from = options.from;
  fOptions.to = options.to;
  fClip = ClipOf();
}

void FrameOutputs::EndProgress() {
  if (fProgress != nullptr) fProgress->Clear();
  fProgress = nullptr;
}

void FrameOutputs::Fail(const std::string& what, const std::string& reason) {
  if (!fError) fError = "cannot write " + what + ": " + reason;
}

// Progress hears of every number, even one refused. Within the range, the raw stream and the
// picture want each frame, the folder only those that pass Every, and the clip or the count those
// that fClip takes.
bool FrameOutputs::Wants(int64_t number) {
  if (fProgress != nullptr) fProgress->Frame(number);
  if (fError || !InRange(number)) return false;
  return fRawStream != nullptr || fPng.IsOpen() || (fFrames.IsOpen() && Every(number)) ||
         ((fEncoder != nullptr || fCounting != nullptr) && fClip.Takes(number));
}

void FrameOutputs::Frame(int64_t number, const uint8_t* frame) {
  if (fError) return;
  if (fRawStream != nullptr && std::fwrite(frame, 1, kFrameBytes, fRawStream) != kFrameBytes)
    Fail(fOptions.rawPath == "-" ? "standard output" : fOptions.rawPath, Reason(errno));
  // One output's wish brings the frame here for all of them, so the folder and the clip test the
  // number again: a frame wanted only by the raw stream must not reach either.
  if (fFrames.IsOpen() && Every(number)) {
    if (auto error = fFrames.Write(number, frame))
      Fail(fOptions.framesDirectory + "/" + FrameFileName(number), *error);
  }
  if (fClip.Takes(number)) {
    if (fCounting != nullptr) fCounting->Count(frame, kWidth * kHeight);
    if (fEncoder != nullptr && !fError) {
      if (auto error = fEncoder->Frame(frame)) Fail(fOptions.videoPath, *error);
    }
  }
  if (fPng.IsOpen()) {
    // Each frame overwrites the one before, so only the last is left for Close to encode as the
    // picture.
    std::memcpy(fLast.data(), frame, kFrameBytes);
    fHaveLast = true;
  }
}

// Every open output is finished before the first is published, so one that fails to finish keeps
// all the others from being published too.
std::optional<std::string> FrameOutputs::Close(bool publish) {
  if (fProgress != nullptr) fProgress->Clear();
  if (!publish) {
    // The encoder writes to fVideo's file by name, so it goes before that file is discarded.
    fEncoder.reset();
    fRaw.Discard();
    fPng.Discard();
    fFrames.Discard();
    fVideo.Discard();
    return fError;
  }
  // fwrite may have left bytes in the buffer, and a failure to write those shows only at this
  // flush.
  if (fRawStream == stdout && !fError && std::fflush(stdout) != 0)
    Fail("standard output", Reason(errno));
  if (fRaw.IsOpen() && !fError) {
    if (auto error = fRaw.Finish()) Fail(fOptions.rawPath, *error);
  }
  if (fPng.IsOpen() && !fError) {
    // With no frame at all, the picture is the cleared buffer.
    if (!fHaveLast) std::fill(fLast.begin(), fLast.end(), 0);
    if (auto error = WritePng(fPng.Stream(), fLast.data()))
      Fail(fOptions.pngPath, *error);
    else if (auto finishError = fPng.Finish())
      Fail(fOptions.pngPath, *finishError);
  }
  if (fEncoder != nullptr && !fError) {
    if (auto error = fEncoder->Finish()) Fail(fOptions.videoPath, *error);
  }
  if (fError) return fError;
  // Every output is whole: now they take their names, up to the first that
  // cannot.
  fEncoder.reset();
  const struct {
    bool open;
    const std::string& name;
    std::function<std::optional<std::string>()> publish;
  } outputs[] = {
      {fRaw.IsOpen(), fOptions.rawPath, [this] { return fRaw.Publish(); }},
      {fPng.IsOpen(), fOptions.pngPath, [this] { return fPng.Publish(); }},
      {fFrames.IsOpen(), fOptions.framesDirectory, [this] { return fFrames.Publish(); }},
      {fVideo.IsOpen(), fOptions.videoPath, [this] { return fVideo.Publish(); }},
  };
  // An error stops the loop but takes back nothing: if the folder cannot be published, the raw
  // file and the picture already have been, and the clip is not.
  for (const auto& output : outputs) {
    if (!output.open) continue;
    if (auto error = output.publish()) {
      Fail(output.name, *error);
      break;
    }
  }
  return fError;
}

}  // namespace replay
