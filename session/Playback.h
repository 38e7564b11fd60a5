// A session played into a window as its frames come: the pointer events
// before each `frames` command go to the window before the first of those
// frames, so the frames are those of the session wherever it is played
// (the replay tool, the page, the desktop, the page's clip maker). The
// session's frame checks ('# shown' lines) are compared with the frames
// shown as it plays.
//
// Events go a batch at a time: a batch ends with an update of the window,
// whose flush brings the next, so the window's queue stays short.
//
// Not thread-safe: one caller at a time (the toolkit's pilot calls it with
// the window locked).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "PixelView.h"
#include "PointerSink.h"
#include "Script.h"
#include "ScriptSource.h"

namespace session {

class Playback {
 public:
  // Events posted before the window gets the next batch.
  static constexpr int kEventsPerBatch = 256;

  // Plays `source`, opened and checked, from its start; the source stays
  // the caller's and must outlive the playback.
  explicit Playback(ScriptSource& source) : fSource(source) {}
  Playback(const Playback&) = delete;
  Playback& operator=(const Playback&) = delete;

  // The window opened, `width` x `height` and cleared: the events before
  // the first frames go to `sink` now, and the rest as the frames come.
  // The sink is used until the end. Once.
  void Start(PointerSink& sink, int32_t width, int32_t height);
  // A frame of the window is shown, as `pixels` (read only when the source
  // reads frame checks): it may bring the next events, or the end.
  void FrameShown(const PixelView& pixels);
  // An update of the window was flushed: the rest of a batch follows.
  void Flushed();
  // Lets go of the button, if the session holds it: the pointer is
  // someone else's from now on, and nothing more is played.
  void Release();

  bool Started() const { return fSink != nullptr; }
  // Every frame of the session has been shown (or it could not be read on,
  // ReadError()): what the window shows now is its end.
  bool Ended() const { return fEnded; }
  int64_t FramesPlayed() const { return fFrames; }
  int64_t TotalFrames() const { return fSource.TotalFrames(); }
  const std::string& Name() const { return fSource.Name(); }
  // The first frame check that failed, as "NAME:LINE: after frame N ...".
  const std::optional<std::string>& Mismatch() const { return fMismatch; }
  int64_t ChecksPassed() const { return fChecksPassed; }
  // The source could not be read again as it was checked (a file changed
  // while it played): "NAME:LINE: reason".
  const std::optional<std::string>& ReadError() const { return fReadError; }

 private:
  // Posts the events up to the next frames, or a batch of them and then an
  // update; at the script's end, ends.
  void Advance();
  void Check(const Step& step);
  void Post(PointerSink::Action action);

  ScriptSource& fSource;
  std::optional<ScriptReader> fReader;
  PointerSink* fSink = nullptr;
  bool fEnded = false;
  bool fAwaitingFlush = false;  // the events of this gap are not all posted
  bool fHeld = false;           // the session's button is down
  float fX = 0, fY = 0;         // where its pointer is
  int64_t fRemaining = 0;       // frames until the next events
  int64_t fFrames = 0;
  uint64_t fShownHash = 0;  // of the frame shown now, when checks are read
  int64_t fChecksPassed = 0;
  std::optional<std::string> fMismatch;
  std::optional<std::string> fReadError;
};

}  // namespace session
