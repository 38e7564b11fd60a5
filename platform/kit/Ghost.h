// A pointer that draws by itself: presses, drags and releases as a person
// would, with pauses, long and short strokes and now and then a quick burst
// of presses.
//
// It is a function of its seed and of the frames it is told about, never of
// the clock, so a seed gives the same session on every display. The
// window's pilot (Pilot.h) flies it and posts its events to the window,
// the path the mouse and played sessions take, so a ghost session records
// and replays like any other. It draws its numbers from a generator of its
// own: the program's one rand sequence is left alone.
#pragma once

#include <cstdint>

#include "PointerSink.h"

namespace kit {

class Ghost {
 public:
  // Draws over a `width` x `height` window content.
  Ghost(uint32_t seed, int32_t width, int32_t height);

  // Once before each frame: posts what the pointer does until the next one.
  void NextFrame(session::PointerSink& sink);

  // Lets go of the button, if held: someone else takes over.
  void Release(session::PointerSink& sink);

 private:
  enum class Phase { kResting, kDragging, kBurst };

  uint32_t Random();
  // A whole number from `low` to `high`, both included.
  int32_t Between(int32_t low, int32_t high);
  void PickTarget();
  void Post(session::PointerSink& sink, session::PointerSink::Action action);

  uint64_t fState;
  int32_t fWidth;
  int32_t fHeight;
  Phase fPhase = Phase::kResting;
  int32_t fFramesLeft;        // in the current phase
  int32_t fBurstPresses = 0;  // presses left in a burst
  float fX, fY;               // where the pointer is
  float fTargetX, fTargetY;   // where a stroke is heading
  float fStep = 1.0f;         // pixels a frame along a stroke
  bool fHeld = false;
};

}  // namespace kit
