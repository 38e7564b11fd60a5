// Frames through SDL's renderer: a streaming texture copied to the window
// at a whole-number scale. For a renderer that the user names
// (SDL_RENDER_DRIVER), which may wait for vsync, and for desktops where the
// window's framebuffer or wl_shm cannot be had.
#pragma once

#include <SDL.h>

#include <memory>

#include "Presenter.h"

namespace display {

class RendererPresenter final : public Presenter {
 public:
  // `vsync`: ask the renderer to wait for the screen's refresh. Null, with
  // SDL's error set, when no renderer can be made for `window`.
  static std::unique_ptr<RendererPresenter> Make(SDL_Window* window, bool vsync);
  ~RendererPresenter() override;

  void OutputSize(int& width, int& height) override;
  bool Show(const PixelView& frame, bool whole) override;
  void Clear() override;
  bool WaitsForVsync() const override { return fVsync; }

 private:
  RendererPresenter(SDL_Renderer* renderer, bool vsync) : fRenderer(renderer), fVsync(vsync) {}
  bool Upload(const PixelView& frame);

  SDL_Renderer* fRenderer;
  bool fVsync;
  SDL_Texture* fTexture = nullptr;
  int fTextureWidth = 0;
  int fTextureHeight = 0;
};

}  // namespace display
