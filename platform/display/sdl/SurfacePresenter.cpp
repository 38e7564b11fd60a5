/*
 * Draws frames straight into the framebuffer SDL keeps for the window and asks SDL to send the
 * part that changed. Make() turns down a window whose framebuffer has another pixel layout, so the
 * copies need no conversion. Show() and Clear() both get the framebuffer through Surface(), which
 * tells whether it is still the one drawn last, and so whether Show() redraws everything or copies
 * only the changed rows.
 */
#include "SurfacePresenter.h"

#include <string>

namespace display {
namespace {

// The frame's bytes, blue, green, red and one more, as a little-endian
// word: XRGB (or ARGB, whose alpha the window ignores).
bool FrameByteOrder(const SDL_PixelFormat& format) {
  return format.BytesPerPixel == 4 && format.Rmask == 0x00ff0000 && format.Gmask == 0x0000ff00 &&
         format.Bmask == 0x000000ff;
}

Framebuffer BufferOf(SDL_Surface& surface) {
  return {static_cast<uint8_t*>(surface.pixels), surface.w, surface.h, surface.pitch};
}

}  // namespace

std::unique_ptr<SurfacePresenter> SurfacePresenter::Make(SDL_Window* window, std::string& reason) {
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (surface == nullptr) {
    reason = SDL_GetError();
    return nullptr;
  }
  if (!FrameByteOrder(*surface->format)) {
    reason = std::string("its framebuffer is ") + SDL_GetPixelFormatName(surface->format->format);
    return nullptr;
  }
  return std::unique_ptr<SurfacePresenter>(new SurfacePresenter(window));
}

void SurfacePresenter::OutputSize(int& width, int& height) {
  SDL_GetWindowSizeInPixels(fWindow, &width, &height);
}

// Asks SDL anew each time, since a resize invalidates the old surface. Pixels and size are
// compared too, as a new surface may come back at the old address.
SDL_Surface* SurfacePresenter::Surface(bool& fresh) {
  SDL_Surface* surface = SDL_GetWindowSurface(fWindow);
  if (surface == nullptr || !FrameByteOrder(*surface->format)) return nullptr;
  fresh = surface != fSurface || surface->pixels != fSurfacePixels || surface->w != fSurfaceWidth ||
          surface->h != fSurfaceHeight;
  fSurface = surface;
  fSurfacePixels = surface->pixels;
  fSurfaceWidth = surface->w;
  fSurfaceHeight = surface->h;
  return surface;
}

bool SurfacePresenter::Show(const PixelView& frame, bool whole) {
  bool fresh = false;
  SDL_Surface* surface = Surface(fresh);
  if (surface == nullptr) return false;
  const FramePlacement place = PlaceFrame(surface->w, surface->h, frame.width, frame.height);
  const Framebuffer buffer = BufferOf(*surface);
  SDL_Rect rect{0, 0, surface->w, surface->h};
  if (fresh) {
    // A new framebuffer holds nothing yet.
    FillBlack(buffer);
    CopyScaled(frame, WholeFrame(frame), place, buffer);
  } else {
    // The framebuffer still holds what was drawn last, so the frame is compared with it directly;
    // `whole` widens what is sent, not what is copied.
    const PixelRect changed = CopyChangedRows(frame, place, buffer);
    if (!whole) {
      if (changed.Empty()) return true;
      const PixelRect to = ScaledRect(changed, place);
      // Right and bottom are exclusive: edges 10 and 330 make a width of 320.
      rect = {to.left, to.top, to.right - to.left, to.bottom - to.top};
    }
  }
  return SDL_UpdateWindowSurfaceRects(fWindow, &rect, 1) == 0;
}

void SurfacePresenter::Clear() {
  bool fresh = false;
  SDL_Surface* surface = Surface(fresh);
  if (surface == nullptr) return;
  FillBlack(BufferOf(*surface));
  SDL_UpdateWindowSurface(fWindow);
}

}  // namespace display
