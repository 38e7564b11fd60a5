// How a window's frames reach the screen: one presenter a window, made when
// it opens, used on the main thread only. Three kinds (SdlDisplay.cpp
// chooses): the window's framebuffer on X11 (SurfacePresenter), wl_shm
// buffers on the window's Wayland surface (WaylandPresenter), and SDL's
// renderer (RendererPresenter) where the user names one or neither of the
// others can be had.
#pragma once

#include "Display.h"

namespace display {

class Presenter {
 public:
  virtual ~Presenter() = default;

  // The window's drawable in pixels: a frame is placed in it, and the
  // pointer's window units are scaled to it.
  virtual void OutputSize(int& width, int& height) = 0;

  // Shows `frame`, the window's content, at the largest whole-number scale
  // that fits the drawable, centred on black. `whole`: all of it, since the
  // screen may have lost it (an expose); otherwise only what changed since
  // the frame shown last needs to go. False if it could not be shown.
  virtual bool Show(const PixelView& frame, bool whole) = 0;

  // Black, before the first frame.
  virtual void Clear() = 0;

  // After each pump of the display's events: whatever the display server
  // said to the presenter itself.
  virtual void HandleEvents() {}

  // Whether showing a frame waits for the screen's refresh by itself.
  virtual bool WaitsForVsync() const { return false; }
};

}  // namespace display
