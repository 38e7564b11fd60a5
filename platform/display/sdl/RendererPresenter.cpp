#include "RendererPresenter.h"

#include "FramePlacement.h"

namespace display {

std::unique_ptr<RendererPresenter> RendererPresenter::Make(SDL_Window* window, bool vsync) {
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
  if (renderer == nullptr) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (renderer == nullptr) return nullptr;
  // The renderer that SDL made decides, not the one asked for. The
  // software renderer lists vsync among its flags whether it has it or not.
  SDL_RendererInfo info;
  const bool waits = vsync && SDL_GetRendererInfo(renderer, &info) == 0 &&
                     (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0 &&
                     (info.flags & SDL_RENDERER_SOFTWARE) == 0;
  return std::unique_ptr<RendererPresenter>(new RendererPresenter(renderer, waits));
}

RendererPresenter::~RendererPresenter() {
  if (fTexture != nullptr) SDL_DestroyTexture(fTexture);
  SDL_DestroyRenderer(fRenderer);
}

void RendererPresenter::OutputSize(int& width, int& height) {
  SDL_GetRendererOutputSize(fRenderer, &width, &height);
}

bool RendererPresenter::Show(const PixelView& frame, bool) {
  if (!Upload(frame)) return false;
  // Whole multiples only, so every pixel stays a square of the same size.
  int outputWidth = 0, outputHeight = 0;
  OutputSize(outputWidth, outputHeight);
  const FramePlacement place = PlaceFrame(outputWidth, outputHeight, frame.width, frame.height);
  const SDL_Rect from{0, 0, frame.width, frame.height};
  const SDL_Rect to{place.x, place.y, from.w * place.factor, from.h * place.factor};
  SDL_SetRenderDrawColor(fRenderer, 0, 0, 0, 255);
  SDL_RenderClear(fRenderer);
  SDL_RenderCopy(fRenderer, fTexture, &from, &to);
  SDL_RenderPresent(fRenderer);
  return true;
}

void RendererPresenter::Clear() {
  SDL_SetRenderDrawColor(fRenderer, 0, 0, 0, 255);
  SDL_RenderClear(fRenderer);
  SDL_RenderPresent(fRenderer);
}

bool RendererPresenter::Upload(const PixelView& frame) {
  if (fTexture == nullptr || fTextureWidth != frame.width || fTextureHeight != frame.height) {
    if (fTexture != nullptr) SDL_DestroyTexture(fTexture);
    // Blue, green, red and an unused byte: the alpha bytes play no part.
    fTexture = SDL_CreateTexture(fRenderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                 frame.width, frame.height);
    if (fTexture == nullptr) return false;
    SDL_SetTextureBlendMode(fTexture, SDL_BLENDMODE_NONE);
    fTextureWidth = frame.width;
    fTextureHeight = frame.height;
  }
  return SDL_UpdateTexture(fTexture, nullptr, frame.bits, frame.bytesPerRow) == 0;
}

}  // namespace display
