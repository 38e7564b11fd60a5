/*
 * Unwraps the wl_display behind an SDL window and asks libwayland whether a fatal error has been
 * recorded on it.
 */
#include "WaylandDesktop.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <wayland-client-core.h>

namespace display {

void* WaylandConnectionOf(SDL_Window* window) {
  SDL_SysWMinfo info;
  // SDL checks this version and fails the query if it is unset.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND) return nullptr;
  return info.info.wl.display;
}

bool WaylandConnectionLost(void* connection) {
  return connection != nullptr && wl_display_get_error(static_cast<wl_display*>(connection)) != 0;
}

}  // namespace display
