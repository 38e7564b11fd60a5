// The one seam between the toolkit and the outside world.
//
// A display backend shows windows, turns the user's input into messages for
// them, shows alerts and launches other programs. Every binary links exactly
// one backend, which defines CreateDisplay(): sdl/ (the desktop `smirrel`),
// web/ (`smirrel` in a browser) or headless/ (`smirrel-replay`, the tests and
// the benchmarks). platform/display/CMakeLists.txt says which binary has
// which.
//
// Threads: the toolkit calls every method on the main thread, the one that
// runs BApplication::Run(), except Wake(), which any thread may call, and
// Present() where the display says so. Other threads reach the display
// through the application's main-thread requests (kit/MainThread.h), so a
// backend needs no locks of its own for them; PaceFrame() is the exception.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "InterfaceDefs.h"
#include "PixelView.h"
#include "RecordingOutput.h"
#include "Rect.h"
#include "SupportDefs.h"

namespace session {
class Playback;
}

namespace display {

typedef int32 WindowId;

struct WindowSetup {
  WindowId id;
  BRect frame;  // content area on screen, both edges included
  std::string title;
  window_type type;
  uint32 flags;  // B_NOT_RESIZABLE, B_NOT_ZOOMABLE, ...
};

// Pixels of a window's content: blue, green, red, alpha bytes; rows top to
// bottom. Valid only during the call that receives it.
using PixelView = session::PixelView;

// A synced frame's place on the display's refresh (Display::PaceFrame).
struct FrameSlot {
  bigtime_t wait = 0;   // microseconds from now until the frame is due
  bool present = true;  // false: the screen shows it already; no Present()
};

struct AlertContent {
  std::string title;
  std::string text;
  std::vector<std::string> buttons;  // one to three, left to right
  alert_type type;
};

// What becomes of the pointer pilot's flight in a window (Host::PilotGhost,
// Host::PilotSession). Told on the thread that brought it: a frame's (the
// render thread, with the window locked), an update's (the window's
// thread, locked), or the thread that called the Host. May call the Host,
// its pilot methods too. Each method does nothing by default.
class PilotObserver {
 public:
  // A press of the person's own took the pointer over.
  virtual void TakenOver(WindowId /*window*/) {}
  // A session played: its first frame check that failed, once, as
  // "NAME:LINE: after frame N the frame shown is not the one recorded ...".
  virtual void SessionMismatch(WindowId /*window*/, const std::string& /*message*/) {}
  // A session played has shown its last frame, or could not be read on
  // (Playback::ReadError()): the window shows its end.
  virtual void SessionEnded(WindowId /*window*/) {}

 protected:
  ~PilotObserver() = default;
};

// How the pilot flies: whether the person may take over, and who hears of
// the flight.
struct PilotRules {
  // A press of the person's own in the window takes the pointer over (the
  // ghost and the session let go of their button first). Without, the
  // person's pointer reaches the window only once the display gives it
  // back (Host::PilotPerson).
  bool personTakesOver = true;
  PilotObserver* observer = nullptr;  // not owned; lives as long as the flight
};

// What a backend may ask of the toolkit, from any thread (the desktop and
// browser displays call from the main thread, the headless one from
// whichever thread presents too), from Open() until the application is
// deleted. Messages posted here reach the window's queue before the call
// returns, so one thread's posts arrive in the order it made them; a post
// to a window that has gone is dropped.
//
// The pointer of each window has one pilot in the toolkit, which decides
// where it comes from: the person (what a display reports), the ghost that
// draws by itself, or a session being played. It steps the ghost and the
// session at each frame the window's view syncs, on the thread that syncs,
// so their events reach the window before the next frame, whatever the
// display does with the frame; the display only reports what the person
// does. A window's pilot starts with the person and goes back to the
// person when its window closes.
class Host {
 public:
  // The person's pointer: B_MOUSE_DOWN, B_MOUSE_UP or B_MOUSE_MOVED at
  // `where`, window coordinates; `buttons` held after the event. It reaches
  // the window while the person has the pointer; while the ghost or a
  // session has it, a press takes over if the rules let it (PilotRules),
  // and the rest is dropped.
  virtual void PostPointer(WindowId window, uint32 what, BPoint where, uint32 buttons) = 0;
  // The close box: B_QUIT_REQUESTED to the window.
  virtual void PostCloseRequest(WindowId window) = 0;
  // The window's content must be drawn again (an expose).
  virtual void PostUpdate(WindowId window) = 0;

  // The ghost of `seed` (the same seed, the same drawing) draws in the
  // window from now on: its first events go now, the rest a frame at a
  // time. In place of whatever flew before, which lets go of its button.
  virtual void PilotGhost(WindowId window, uint32 seed, const PilotRules& rules) = 0;
  // `playback` plays in the window from now on, from its start: its first
  // events go now, the rest as its frames come, frame for frame as the
  // replay tool plays it. In place of whatever flew before. At its end the
  // window's pointer goes back to the person if the rules let the person
  // take over; else the pilot holds it still until PilotPerson(). Not
  // owned: it must outlive the window or the next pilot call for it; its
  // owner may read it once the observer has heard of its end, or once the
  // window has closed. A playback plays once: a session played again (a
  // screensaver's loop, say, from the observer's SessionEnded) is a new
  // Playback of the same ScriptSource, which reads it from its start.
  virtual void PilotSession(WindowId window, session::Playback& playback,
                            const PilotRules& rules) = 0;
  // The person has the window's pointer from now on (the ghost or the
  // session lets go of its button).
  virtual void PilotPerson(WindowId window) = 0;
  // The ghost or the session stops where it is and lets go of its button,
  // and the pilot holds the pointer still, as at a session's end that the
  // person may not take over, until PilotPerson(). Its observer hears no
  // more of it.
  virtual void PilotHold(WindowId window) = 0;

  // The frames counted since the session recorder's last line go to its
  // output now (RecordingOutput.h), so that what the output holds is the
  // session up to this frame.
  virtual void FlushRecording() = 0;

  // The window's session up to the frame it shows now, to save or share it
  // with the frame: `then` runs on the window's thread with the window
  // locked between two of its frames, once the session recorder has handed
  // its output the frames counted so far and the check of the frame shown
  // (a "# shown" line), so that what the output holds then plays back to
  // `shown`, the window's content. Dropped if the window goes first. `then`
  // must return soon and must not wait for the main thread.
  using SessionMoment = std::function<void(const PixelView& shown)>;
  virtual void CheckSession(WindowId window, SessionMoment then) = 0;

 protected:
  ~Host() = default;
};

class Display {
 public:
  virtual ~Display() = default;

  // Once, from the BApplication constructor. A display that reads the
  // command line reads it first, before it opens or writes anything, and
  // ends the process there for --help, --version or a bad argument; the
  // toolkit opens nothing before. False, with a one-line reason in `error`,
  // when no window can be shown.
  virtual bool Open(Host& host, const char* signature, std::string& error) = 0;

  // Once, after Open(): where this display keeps every session, such as the
  // page's memory, and what the recording's first line calls the program
  // ("smirrel in a web page"); a recording of the user's own (SMIRREL_RECORD)
  // goes there as well, and names the program itself. No output (the
  // default): none is kept.
  struct Recording {
    std::unique_ptr<RecordingOutput> output;
    std::string program;
  };
  virtual Recording KeptRecording() { return {}; }

  // The window becomes visible. It gets its first update after this returns.
  virtual void OpenWindow(const WindowSetup& setup) = 0;
  virtual void CloseWindow(WindowId window) = 0;

  // Shows the window's content. With `frameSync`, the call is a view's
  // Sync(): it returns once the frame is on the screen (paced by the display's
  // refresh); without, it is an update's flush and may return at once.
  virtual void Present(WindowId window, const PixelView& pixels, bool frameSync) = 0;

  // Any thread: called for every view's Sync() on the syncing thread,
  // before the toolkit hands the frame to the main thread, so that a frame
  // the screen shows already costs the main thread nothing. `unchanged`:
  // the pixels are those the toolkit gave Present() last. A display that
  // paces this way takes the frame's slot on its refresh, fills `slot` and
  // returns true; the toolkit then waits `slot.wait` on the syncing thread
  // and calls Present(window, pixels, true) only if `slot.present`, so a
  // paced display's Present() never paces. False (the default): Present()
  // paces the frame itself. Only for windows that are open; the display
  // keeps this call apart from its main-thread ones.
  virtual bool PaceFrame(WindowId /*window*/, bool /*unchanged*/, FrameSlot& /*slot*/) {
    return false;
  }

  // Shows the alert and waits for the answer: the index of the pressed
  // button, or a negative error.
  virtual int32 ShowAlert(const AlertContent& alert) = 0;

  // Starts the application with this signature (the toolkit has checked that
  // it names one it knows) with the arguments; does not wait for it.
  virtual status_t Launch(const char* signature, const std::vector<std::string>& args) = 0;

  // Handles the display's pending events, then waits for more until one is
  // handled, Wake() is called, or `timeout` microseconds (< 0: no limit) pass.
  virtual void WaitForEvents(bigtime_t timeout) = 0;

  // Any thread: ends a WaitForEvents() now or makes the next one return at once.
  virtual void Wake() = 0;

  // Any thread: true if Present() may be called on any thread, the display
  // keeping the calls apart itself. The toolkit then presents on the
  // thread that draws instead of handing the frame to the main thread.
  virtual bool PresentsOnAnyThread() const { return false; }
};

// Defined by the backend that the binary links.
std::unique_ptr<Display> CreateDisplay();

}  // namespace display
