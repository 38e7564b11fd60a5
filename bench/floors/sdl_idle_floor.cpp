// The floor of an idle SDL window: a 321 x 200 window that waits in
// SDL_WaitEvent and does nothing else, until it is closed or a signal ends
// it; bench/desktop_floors.py measures it.
#include <SDL.h>

#include <cstdio>
#include <cstring>

int main(int, char**) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "sdl_idle_floor: %s\n", SDL_GetError());
    return 1;
  }
  if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0)
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_Window* window = SDL_CreateWindow("sdl_idle_floor", SDL_WINDOWPOS_UNDEFINED,
                                        SDL_WINDOWPOS_UNDEFINED, 321, 200, 0);
  if (window == nullptr) {
    std::fprintf(stderr, "sdl_idle_floor: %s\n", SDL_GetError());
    return 1;
  }
  // Black once, as any window shows something.
  if (SDL_Surface* surface = SDL_GetWindowSurface(window)) {
    SDL_FillRect(surface, nullptr, 0);
    SDL_UpdateWindowSurface(window);
  }
  SDL_Event event;
  while (SDL_WaitEvent(&event))
    if (event.type == SDL_QUIT) break;
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
