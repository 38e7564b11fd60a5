// A window's pointer pilot: where the window's pointer comes from at each
// frame. The person (what the display reports), the ghost that draws by
// itself (Ghost.h), or a session being played (session::Playback): one
// path into the window for all of them, so the program cannot tell them
// apart and the recorder writes each the same way.
//
// The display asks for a pilot through its Host (Display.h says what each
// request does); the window steps it where its recorder counts frames, at
// each frame its view syncs and each update it flushes, so the ghost's and
// the session's events reach the window before its next frame on every
// display, without the display's part.
//
// The takeover rule, once: while the ghost or a session has the pointer,
// the person's press takes it over if the flight's rules let it (the ghost
// or the session lets go of its button first, then the press goes on), and
// the person's other events are dropped. A session that ends gives the
// pointer back to the person if the person may take over, and otherwise
// holds it still.
//
// Threads: the Host's requests come from any thread, the frame from the
// render thread and the flush from the window's, both with the window
// locked; a mutex keeps them apart. Observers are told after it is let go.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "Display.h"
#include "Message.h"
#include "PointerSink.h"
#include "kit/Ghost.h"

class BWindow;

namespace kit {

// The pointer message the window's hooks get: B_MOUSE_DOWN, B_MOUSE_UP or
// B_MOUSE_MOVED at `where`, window coordinates, with `buttons` held after.
BMessage PointerMessage(uint32 what, BPoint where, uint32 buttons);

class Pilot final : private session::PointerSink {
 public:
  // What observers are to hear once the pilot's mutex is let go: the
  // caller tells them (Tell()), outside every lock of its own.
  struct News {
    display::PilotObserver* observer = nullptr;
    display::WindowId window = 0;
    bool takenOver = false;
    std::optional<std::string> mismatch;
    bool ended = false;
    void Tell() const;
  };

  Pilot() = default;
  Pilot(const Pilot&) = delete;
  Pilot& operator=(const Pilot&) = delete;

  // The window's constructor, before anyone can ask for the window: the
  // window the pilot posts to, its id and its content's size.
  void Bind(BWindow* window, display::WindowId id, int32 width, int32 height);

  // The Host's requests (Display.h).
  [[nodiscard]] News Person(uint32 what, BPoint where, uint32 buttons);
  [[nodiscard]] News FlyGhost(uint32 seed, const display::PilotRules& rules);
  [[nodiscard]] News FlySession(session::Playback& playback, const display::PilotRules& rules);
  [[nodiscard]] News Land();
  [[nodiscard]] News Hold();

  // The window, locked: a frame its view synced, showing `shown` (the
  // render thread); an update it flushed (the window's thread).
  void FrameSynced(const display::PixelView& shown);
  void UpdateFlushed();

 private:
  enum class Source { kPerson, kGhost, kSession, kHolding };

  // session::PointerSink: what the ghost and the session do, to the window.
  void Pointer(Action action, float x, float y, bool held) override;
  void Update() override;

  // With the mutex held: the ghost or the session lets go of its button,
  // and the pointer is the person's.
  void LetGo();
  // With the mutex held: what the session's state now asks to tell.
  void NoteSession(News& news);
  News Started(const display::PilotRules& rules);

  std::mutex fMutex;  // guards everything below
  BWindow* fWindow = nullptr;
  display::WindowId fId = 0;
  int32 fWidth = 0;
  int32 fHeight = 0;
  Source fSource = Source::kPerson;
  display::PilotRules fRules;
  std::optional<Ghost> fGhost;
  session::Playback* fPlayback = nullptr;
  bool fMismatchTold = false;
};

}  // namespace kit
