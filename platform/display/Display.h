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

#include <memory>
#include <string>
#include <vector>

#include "InterfaceDefs.h"
#include "Rect.h"
#include "SupportDefs.h"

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
struct PixelView {
  const uint8* bits;
  int32 width;
  int32 height;
  int32 bytesPerRow;
};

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

// What a backend may ask of the toolkit, from any thread (the desktop and
// browser displays post from the main thread, the headless one from
// whichever thread presents), from Open() until the application is deleted.
// Messages posted here reach the window's queue before the call returns,
// so one thread's posts arrive in the order it made them; a post to a window
// that has gone is dropped.
class Host {
 public:
  // B_MOUSE_DOWN, B_MOUSE_UP or B_MOUSE_MOVED at `where`, window
  // coordinates; `buttons` held after the event.
  virtual void PostPointer(WindowId window, uint32 what, BPoint where, uint32 buttons) = 0;
  // The close box: B_QUIT_REQUESTED to the window.
  virtual void PostCloseRequest(WindowId window) = 0;
  // The window's content must be drawn again (an expose).
  virtual void PostUpdate(WindowId window) = 0;

 protected:
  ~Host() = default;
};

class Display {
 public:
  virtual ~Display() = default;

  // Once, from the BApplication constructor. False, with a one-line reason in
  // `error`, when no window can be shown.
  virtual bool Open(Host& host, const char* signature, std::string& error) = 0;

  // The window becomes visible. It gets its first update after this returns.
  virtual void OpenWindow(const WindowSetup& setup) = 0;
  virtual void CloseWindow(WindowId window) = 0;

  // Shows the window's content. With `frameSync`, the call is a view's
  // Sync(): it returns once the frame is on the screen (paced by the display's
  // refresh); without, it is an update's flush and may return at once.
  virtual void Present(WindowId window, const PixelView& pixels, bool frameSync) = 0;

  // Any thread: called for a view's Sync() on the syncing thread, before
  // the toolkit hands the frame to the main thread, so that a frame the
  // screen shows already costs the main thread nothing. `unchanged`: the
  // pixels are those the toolkit gave Present() last. A display that paces
  // this way takes the frame's slot on its refresh, fills `slot` and
  // returns true; the toolkit then waits `slot.wait` on its own thread and
  // calls Present(window, pixels, true) only if `slot.present`. False (the
  // default): Present() paces the frame itself. Only for windows that are
  // open; the display keeps this call apart from its main-thread ones.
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
