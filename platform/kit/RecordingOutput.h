// Where the session recorder's lines go: a file (OpenRecordingFile), or
// whatever else implements this, such as memory that a page reads.
//
// The recorder formats whole lines and hands them over with its own lock
// held, so an output is never called by two threads at once; the callers
// are the window's thread (pointer events, the close), the render thread
// (the frame count) and whichever thread ends the process (Finish). None
// of them may wait on the output: Append copies and returns.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kit {

class RecordingOutput {
 public:
  virtual ~RecordingOutput() = default;

  // Takes `lines`, one or more whole lines each ending in '\n', without
  // blocking. False once the output has stopped taking lines (it could not
  // keep up, or its file failed): it has said so once on standard error
  // and the recorder stops. Lines are never cut: each is kept whole or not
  // at all.
  virtual bool Append(std::string_view lines) = 0;

  // The process ends: writes what is still queued, waiting at most about
  // half a second, and says once on standard error if something could not
  // be written. Called once, last.
  virtual void Finish() = 0;
};

// Opens `path` for a recording, made anew, and starts the thread that
// writes it: a full disk, a stalled pipe or a slow file then never holds up
// the caller. Refused (the reason, for one line) when another program
// records into the same file or when no program reads a FIFO. `program`
// names this program in its messages.
std::unique_ptr<RecordingOutput> OpenRecordingFile(const std::string& path,
                                                   const std::string& program, std::string& reason);

}  // namespace kit
