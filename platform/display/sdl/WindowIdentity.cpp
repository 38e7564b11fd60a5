#include "WindowIdentity.h"

#include <SDL.h>
#include <png.h>

#include <cstdlib>
#include <vector>

#include "AppId.h"
#include "ProgramIcon.h"

void NameTheApplication() {
  // The desktop entry's file name and StartupWMClass are the same id, so
  // task bars group the window under the entry's name and icon.
  setenv("SDL_VIDEO_X11_WMCLASS", kAppId, 0);
  setenv("SDL_VIDEO_WAYLAND_WMCLASS", kAppId, 0);
}

void SetProgramIcon(SDL_Window* window) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, kProgramIcon, sizeof kProgramIcon) == 0) return;
  image.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  const auto stride = static_cast<png_int_32>(PNG_IMAGE_ROW_STRIDE(image));
  if (png_image_finish_read(&image, nullptr, pixels.data(), stride, nullptr) == 0) {
    png_image_free(&image);
    return;
  }
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
      pixels.data(), static_cast<int>(image.width), static_cast<int>(image.height), 32, stride,
      SDL_PIXELFORMAT_RGBA32);
  if (surface == nullptr) return;
  SDL_SetWindowIcon(window, surface);
  SDL_FreeSurface(surface);
}
