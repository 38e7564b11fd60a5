// Where the replay tool writes frames: a raw stream, PNG images and a clip,
// handed out to each as the frames come. Every file is written beside its
// final name (AtomicFile.h) and every frames folder beside its own
// (FramesFolder.h); all of them take their names only once every output is
// whole, so a run that fails or is interrupted leaves the file system as
// it found it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AtomicFile.h"
#include "ClipPlan.h"
#include "FrameSize.h"
#include "FramesFolder.h"

namespace session {
class GifPalette;
}  // namespace session

namespace replay {

struct ReplayOptions {
  std::string rawPath;  // "" for none, "-" for standard output
  std::string pngPath;
  std::string framesDirectory;
  std::string videoPath;
  int64_t every = 1;      // for the frames folder
  int64_t clipEvery = 1;  // for the clip
  int fps = 60;
  int scale = 1;
  // The frames written: from+1 to `to` of the session, numbered from 1.
  // The others are rendered all the same, and left out.
  int64_t from = 0;
  int64_t to = INT64_MAX;
  bool answerNice = true;
};

class ClipEncoder;
class Progress;

// Frame sinks, opened before the program starts.
class FrameOutputs {
 public:
  FrameOutputs();
  ~FrameOutputs();

  // The reason, naming the output, when one cannot be opened. `palette`
  // is the GIF clip's, made beforehand.
  std::optional<std::string> Open(const ReplayOptions& options,
                                  const session::GifPalette* palette = nullptr);
  // Counts the colours of every frame the clip of `options` takes into
  // `palette` and writes nothing: the first pass of a GIF clip.
  void CountColours(session::GifPalette* palette, const ReplayOptions& options);
  void ShowProgress(Progress* progress) { fProgress = progress; }
  // Clears the progress line for good, before the closing report.
  void EndProgress();
  // Called once for every frame, in order: whether frame `number` goes to
  // any output. The driver copies out only the frames that do.
  bool Wants(int64_t number);
  void Frame(int64_t number, const uint8_t* frame);
  // An output failed: the run ends at once.
  bool Failed() const { return fError.has_value(); }
  // Finishes every output and gives each its name; on the first failure,
  // which it returns naming the output, removes them all. Without
  // `publish` (the run failed elsewhere), removes them all at once.
  std::optional<std::string> Close(bool publish = true);

 private:
  void Fail(const std::string& what, const std::string& reason);
  bool InRange(int64_t number) const { return number > fOptions.from && number <= fOptions.to; }
  bool Every(int64_t number) const { return number % fOptions.every == 0; }
  // The frames of the clip, and of its palette's count.
  session::ClipPlan ClipOf() const;

  ReplayOptions fOptions;
  session::ClipPlan fClip;
  AtomicFile fRaw;
  FILE* fRawStream = nullptr;
  AtomicFile fPng;
  FramesFolder fFrames;
  AtomicFile fVideo;
  std::unique_ptr<ClipEncoder> fEncoder;
  session::GifPalette* fCounting = nullptr;
  Progress* fProgress = nullptr;
  std::vector<uint8_t> fLast;
  bool fHaveLast = false;
  std::optional<std::string> fError;
};

}  // namespace replay
