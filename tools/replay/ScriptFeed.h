// A pointer script fed to a window as its frames come: what the replay
// tool's driver and the page's playback both do, so that the page shows
// the tool's frames.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Display.h"
#include "Script.h"

namespace replay {

// Posts the script's events a batch at a time: a batch ends with an update
// of the window, whose flush brings the next one, so the window's queue
// stays short and every event before a `frames` command is handled before
// the first of those frames. Frame checks are compared with the frame shown
// when the script reaches them.
class ScriptFeed {
 public:
  // Events posted before the window gets the next batch.
  static constexpr int kEventsPerBatch = 256;

  // `name` is the script's, in the messages of failed checks.
  explicit ScriptFeed(std::string name) : fName(std::move(name)) {}

  // The window opened, `width` x `height` and cleared.
  void Start(display::Host& host, display::WindowId window, int32 width, int32 height);
  // Posts the events up to the next frames, or a batch of them and then an
  // update. False at the script's end, with nothing left to post.
  bool Advance(ScriptReader& reader);
  // A frame of the window is shown, as `pixels` (read only when `checked`):
  // true when it is the last the script waited for, and Advance() is due.
  bool FrameShown(const display::PixelView& pixels, bool checked);
  // An update was flushed: true when it ended a batch, and Advance() is due.
  bool Flushed() const { return fStreaming; }

  display::WindowId Window() const { return fWindow; }
  int64_t Frames() const { return fFrames; }
  // The first frame check that failed, as "NAME:LINE: reason".
  const std::optional<std::string>& Mismatch() const { return fMismatch; }
  int64_t ChecksPassed() const { return fChecksPassed; }

 private:
  void Check(const Step& step);

  std::string fName;
  display::Host* fHost = nullptr;
  display::WindowId fWindow = -1;
  bool fStreaming = false;  // events of this gap are still to be posted
  uint64_t fShownHash = 0;  // the frame shown now, when checked
  int64_t fChecksPassed = 0;
  std::optional<std::string> fMismatch;
  int64_t fRemaining = 0;
  int64_t fFrames = 0;
  BPoint fPointer;
};

}  // namespace replay
