// The floor of an SDL program that shows frames without a renderer: a
// 321 x 200 window whose frames go through SDL's window framebuffer
// (SDL_GetWindowSurface and SDL_UpdateWindowSurface: XShm on X11, with no
// GL texture behind it; on Wayland SDL has only the texture), a new 320 x 200 frame every 1/60 s,
// handling its events between frames. It runs until its window is closed or a signal ends it;
// bench/desktop_floors.py measures it.
#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr Uint64 kRefreshHz = 60;

}  // namespace

int main(int, char**) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "sdl_framebuffer_floor: %s\n", SDL_GetError());
    return 1;
  }
  // XShm on X11, not a GL texture. (Wayland has nothing but the texture.)
  if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0)
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_Window* window = SDL_CreateWindow("sdl_framebuffer_floor", SDL_WINDOWPOS_UNDEFINED,
                                        SDL_WINDOWPOS_UNDEFINED, kWidth + 1, kHeight, 0);
  if (window == nullptr) {
    std::fprintf(stderr, "sdl_framebuffer_floor: %s\n", SDL_GetError());
    return 1;
  }
  const Uint64 ticks = SDL_GetPerformanceFrequency();
  Uint64 next = SDL_GetPerformanceCounter();
  for (uint32_t frame = 0;; frame++) {
    SDL_Event event;
    while (SDL_PollEvent(&event))
      if (event.type == SDL_QUIT) return 0;
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface == nullptr || surface->format->BytesPerPixel != 4) {
      std::fprintf(
          stderr, "sdl_framebuffer_floor: no 32-bit window surface (%s)\n",
          surface == nullptr ? SDL_GetError() : SDL_GetPixelFormatName(surface->format->format));
      return 1;
    }
    // A gradient that moves a pixel a frame.
    for (int y = 0; y < kHeight && y < surface->h; y++) {
      auto* row =
          reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) + y * surface->pitch);
      for (int x = 0; x < kWidth && x < surface->w; x++)
        row[x] = (x + frame) * 0x010203u + y * 0x000100u;
    }
    SDL_UpdateWindowSurface(window);
    next += ticks / kRefreshHz;
    const Uint64 now = SDL_GetPerformanceCounter();
    if (next > now)
      SDL_Delay(static_cast<Uint32>((next - now) * 1000 / ticks));
    else
      next = now;
  }
}
