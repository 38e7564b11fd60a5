// A shared session played back in the page: the script's pointer events
// posted to the window between frames, exactly as the replay tool's driver
// posts them over the headless display, so the page shows the tool's frames.
//
// Every call comes on the thread that runs BApplication::Run(): Start() when
// the window opens, FrameShown() after each frame is on the canvas,
// Flushed() after an update. The script's frame checks ('# shown' lines)
// are compared with the frames shown as it plays.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "Display.h"
#include "Script.h"
#include "ScriptFeed.h"

namespace web {

class Playback {
 public:
  Playback() = default;
  ~Playback();
  Playback(const Playback&) = delete;
  Playback& operator=(const Playback&) = delete;

  // Takes the script's text, called `name` in messages, and reads it whole
  // with the tool's reader: the reader's "NAME:LINE: reason" if it is bad.
  std::optional<std::string> Load(std::string text, const std::string& name);

  // The window opened (its content `width` x `height`, cleared): the events
  // before the first frames go to it now.
  void Start(display::Host& host, display::WindowId window, int32 width, int32 height);
  // A frame of the window is on the screen.
  void FrameShown(display::WindowId window, const display::PixelView& pixels);
  // An update of the window was flushed: the rest of a long batch follows.
  void Flushed(display::WindowId window);

  // The visitor stopped it: it ends where it is.
  void Stop() {
    if (Loaded()) fEnded = true;
  }

  bool Loaded() const { return fIn != nullptr; }
  // The script has no more frames: what the window shows now is its end.
  bool Ended() const { return fEnded; }
  int64_t FramesPlayed() const { return fFeed.Frames(); }
  int64_t TotalFrames() const { return fTotalFrames; }
  // The first frame check that failed: "NAME:LINE: after frame N ...".
  const std::optional<std::string>& Mismatch() const { return fFeed.Mismatch(); }
  int64_t ChecksPassed() const { return fFeed.ChecksPassed(); }

 private:
  void Advance();

  std::string fText;
  std::string fName;
  FILE* fIn = nullptr;
  std::optional<replay::ScriptReader> fReader;
  int64_t fTotalFrames = 0;
  replay::ScriptFeed fFeed{""};
  bool fEnded = false;
};

}  // namespace web
