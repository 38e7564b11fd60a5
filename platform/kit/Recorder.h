// The session recorder: writes what a window's view was given as a pointer
// script that the replay tool plays back frame for frame.
//
// The window reports each pointer event as it dispatches it to a view's
// hooks, the view each frame it syncs, the window its close. Events come
// with the window locked, between two frames, so the frames counted
// between two events are exactly those the render loop finished between
// them. A line is written at each event (with the frames before it and a
// hash of the frame shown then), every kFlushFrames frames, and at the
// close, and handed to the recording's output (RecordingOutput.h), which
// never makes the caller wait. The lines are the script format's
// (session/Script.h), the first one starting with its kRecordingStart. Any
// end of the process but SIGKILL keeps every frame counted, with the hash
// of the last, and ends the recording with a line that says how it ended
// (kRecordingEnded). A session as long as a session may be (Limits.h) ends
// the recording there, with a line that says so.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Point.h"
#include "RecordingOutput.h"
#include "SupportDefs.h"

namespace kit {

struct WindowInternals;

class Recorder {
 public:
  // Frames counted before they are written even without an event.
  static constexpr int64_t kFlushFrames = 60;

  // Starts recording the first window that shows anything into `path`,
  // made anew; `program` names what made it in the file's first line. The
  // reason when the file cannot be written or another program records
  // into it. Main thread, before the first window.
  static std::optional<std::string> Start(const std::string& path, const char* program);
  // The same into another output, such as memory.
  static void Start(std::unique_ptr<display::RecordingOutput> output, const char* program);
  // The window's thread, with the window locked: a pointer message (its
  // `what` and window coordinates) about to reach a view's hook.
  static void PointerDispatched(const WindowInternals& window, uint32 what, BPoint where);
  // The render thread, with the window locked: a view's Sync() is about to
  // show its frame.
  static void FrameSynced(const WindowInternals& window);
  // The window's thread, with the window locked: the window closes.
  static void Closing(const WindowInternals& window);
  // Any thread: the frames counted since the last line are handed to the
  // output now, so that what it holds is the session up to this frame.
  static void FlushFrames();
  // The window's thread, with the window locked: the frames counted and
  // the check of the frame shown, if one was shown since the last, are
  // handed to the output now, so that what it holds plays back, checked,
  // to the frame the window shows (Host::CheckSession).
  static void Checkpoint(const WindowInternals& window);
};

}  // namespace kit
