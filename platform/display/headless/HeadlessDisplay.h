// The headless display: windows that no one sees, driven by a program.
//
// It keeps no pixels and has no clock of its own: each window's content is
// handed to the driver straight from the toolkit's buffer, valid only during
// the call. Whoever drives it (the replay tool, the tests) gets every frame a
// view's Sync() hands over, may post pointer events and close requests in
// answer, and answers alerts and launches. Messages posted while a frame is
// being handed over reach the window before the render thread's next lock.
//
// Frames reach the driver on the thread that drew them, or, set so, on the
// main thread through the toolkit's main-thread requests, as the desktop and
// browser displays take them.
//
// Not supported: anything on a screen, expose events, keyboard input.
#pragma once

#include <string>
#include <vector>

#include "Display.h"

namespace headless {

class Driver {
 public:
  virtual ~Driver() = default;

  // One call at a time, never two at once. FrameSynced() and Flushed() come
  // on the thread that presents: the one that drew (the render thread, the
  // window's thread) or, with FramePath::kMainThread, the main thread. The
  // others come on the main thread. `host` may be used during the call.

  // A window opened; its first update comes after this returns, so events
  // posted here are handled before anything is drawn.
  virtual void WindowOpened(display::Host& host, const display::WindowSetup& setup);
  virtual void WindowClosed(display::WindowId window);
  // A view's Sync(): the window's content after a frame.
  virtual void FrameSynced(display::Host& host, display::WindowId window,
                           const display::PixelView& pixels);
  // The flush after a window update (not a frame).
  virtual void Flushed(display::WindowId window, const display::PixelView& pixels);
  // The answer to an alert: a button index. The default presses the last.
  virtual int32 AlertShown(const display::AlertContent& alert);
  // A launch the toolkit accepted. The default starts nothing and says B_OK.
  virtual status_t LaunchRequested(const std::string& signature,
                                   const std::vector<std::string>& args);
};

// Main thread, before the BApplication is made: the driver of the display
// that the next application opens. Not owned; must outlive the application.
// Without one, the display shows windows nowhere, presses every alert's
// last button and starts nothing.
void SetDriver(Driver* driver);

// Which thread hands a window's content to the driver.
enum class FramePath {
  kDrawingThread,  // the thread that drew it, at once (the default)
  kMainThread,     // the main thread: the drawing thread waits in the hop
};

// Main thread, before the BApplication is made: the frame path of the
// display that the next application opens.
void SetFramePath(FramePath path);

}  // namespace headless
