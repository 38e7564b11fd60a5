// Where the session recorder's lines go: the file SMIRREL_RECORD names, or
// an output a display keeps of every session (Display::Recording()), such
// as the page's memory, which it reads to share or save the session.
//
// The recorder formats whole lines and hands them over with its own lock
// held, so an output is never called by two threads at once; the callers
// are the window's thread (pointer events, the close), the render thread
// (the frame count), any thread that asks for the frames so far
// (Host::FlushRecording()) and whichever thread ends the process (Finish).
// None of them may wait on the output: Append copies and returns.
#pragma once

#include <string_view>

namespace display {

class RecordingOutput {
 public:
  virtual ~RecordingOutput() = default;

  // Takes `lines`, one or more whole lines each ending in '\n', without
  // blocking. False once the output has stopped taking lines (it could not
  // keep up, its file failed, it is full): it has told of that itself,
  // once, and the recorder stops. Lines are never cut: each is kept whole
  // or not at all.
  virtual bool Append(std::string_view lines) = 0;

  // The process ends: what is still queued is written, waiting at most
  // about half a second, and what could not be is told of once. Called
  // once, last.
  virtual void Finish() = 0;
};

}  // namespace display
