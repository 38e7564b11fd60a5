/*
 * Gathers lines in one string under a mutex until a batch does not fit, then ends the text and
 * refuses the rest.
 */
#include "MemoryRecording.h"

#include <utility>

namespace display {

MemoryRecording::MemoryRecording(const std::string& keeper, std::function<void()> full)
    : fStopped("# recording stopped here: " + keeper + " keeps at most " +
               std::to_string(kMaxKeptSessionBytes >> 20) + " MiB of a session\n"),
      fFull(std::move(full)) {
  fText.reserve(kMaxKeptSessionBytes);
}

bool MemoryRecording::Append(std::string_view lines) {
  bool filled = false;
  {
    std::lock_guard<std::mutex> lock(fMutex);
    if (fIsFull) return false;
    // Counting the closing line in each check keeps room for it below.
    if (fText.size() + lines.size() + fStopped.size() <= kMaxKeptSessionBytes) {
      fText.append(lines);
      return true;
    }
    fText.append(fStopped);
    fIsFull = filled = true;
  }
  // Called with the mutex released, so the callback can call Copy() without deadlock.
  if (filled && fFull) fFull();
  return false;
}

MemoryRecording::Kept MemoryRecording::Copy() const {
  std::lock_guard<std::mutex> lock(fMutex);
  return {fText, fIsFull};
}

}  // namespace display
