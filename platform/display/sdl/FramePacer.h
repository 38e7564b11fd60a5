// Spaces frames on the display's refresh when nothing else does: the
// software renderer presents at once, and so would run thousands of frames
// a second. No SDL here, so the arithmetic can be checked on its own.
#pragma once

#include <cstdint>

namespace display {

class FramePacer {
 public:
  // `periodNs` <= 0 turns pacing off.
  void SetPeriod(int64_t periodNs);

  // Called before presenting a frame at `now` (nanoseconds of a steady
  // clock): when the frame should go to the screen, never before `now`.
  // Frames keep to a grid of periods, so waking a little late does not
  // slow the rate; one that misses a whole period starts a new grid.
  int64_t NextPresent(int64_t now);

 private:
  int64_t fPeriod = 0;
  int64_t fNext = 0;
  bool fStarted = false;
};

}  // namespace display
