// A session kept in memory as it is recorded: the recorder's lines, up to a
// bound, for a display that saves or shares the session while the program
// runs (the page's Share and Save, the desktop's Ctrl+S and Ctrl+L).
//
// The whole bound is reserved up front, so that taking a line never
// allocates. A line that would not fit stops the recording: the text ends
// with a line that says so, the owner hears of it once (on the thread that
// brought the line, which must not wait), and what is kept still plays
// back, up to there.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "RecordingOutput.h"

namespace display {

// The most a kept session holds, its last line included: 26 minutes of a
// pointer that moves every frame.
constexpr size_t kMaxKeptSessionBytes = 4u << 20;

class MemoryRecording final : public RecordingOutput {
 public:
  // `keeper` names what keeps it in the line that ends a full recording
  // ("the page" keeps at most 4 MiB of a session); `full` is called once,
  // when it fills.
  MemoryRecording(const std::string& keeper, std::function<void()> full);

  bool Append(std::string_view lines) override;
  void Finish() override {}

  // Any thread: the text so far, and whether it stopped at the bound.
  struct Kept {
    std::string text;
    bool full = false;
  };
  Kept Copy() const;

 private:
  mutable std::mutex fMutex;  // the owner reads on a thread of its own
  const std::string fStopped;
  const std::function<void()> fFull;
  std::string fText;
  bool fIsFull = false;
};

}  // namespace display
