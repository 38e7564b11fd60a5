// What takes a session's pointer events as it is played: a window, through
// the toolkit's pointer pilot, or whatever a test puts in its place.
#pragma once

namespace session {

class PointerSink {
 public:
  enum class Action { kMove, kDown, kUp };

  // The pointer did `action` at (x, y), in the window's coordinates;
  // `held`: the primary button is held after it.
  virtual void Pointer(Action action, float x, float y, bool held) = 0;
  // Asks for an update of the window; its flush (Playback::Flushed())
  // brings the rest of a long batch of events.
  virtual void Update() = 0;

 protected:
  ~PointerSink() = default;
};

}  // namespace session
