// Frames through the window's framebuffer (SDL_GetWindowSurface), which SDL
// keeps in shared memory with the X server (XShm) where it can: each frame
// writes only the rows that differ from what the framebuffer holds, and
// sends only the rows from the first of them to the last. No renderer and
// no texture. For X11.
#pragma once

#include <SDL.h>

#include <memory>

#include "FrameCopy.h"
#include "Presenter.h"

namespace display {

class SurfacePresenter final : public Presenter {
 public:
  // Null when the window's framebuffer is not of 32-bit pixels in the
  // frame's byte order (blue, green, red, unused), with the reason.
  static std::unique_ptr<SurfacePresenter> Make(SDL_Window* window, std::string& reason);

  void OutputSize(int& width, int& height) override;
  bool Show(const PixelView& frame, bool whole) override;
  void Clear() override;

 private:
  explicit SurfacePresenter(SDL_Window* window) : fWindow(window) {}
  // The window's framebuffer now; `fresh` when it is not the one drawn
  // before (the window changed size), so that all of it must be drawn.
  SDL_Surface* Surface(bool& fresh);

  SDL_Window* fWindow;
  // The framebuffer drawn last, to tell a new one.
  SDL_Surface* fSurface = nullptr;
  void* fSurfacePixels = nullptr;
  int fSurfaceWidth = 0;
  int fSurfaceHeight = 0;
};

}  // namespace display
