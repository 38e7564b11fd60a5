/*
 * Sleeps on and reads SDL's own Wayland connection by libwayland's rule that each successful
 * prepare is followed by a read or a cancel, without which other reading threads would wait.
 */
#include "WaylandDesktop.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>
#include <wayland-client-core.h>

#include <cerrno>

namespace display {

void* WaylandConnectionOf(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND) return nullptr;
  return info.info.wl.display;
}

int WaylandPrepareToSleep(void* connection, bool& writable) {
  auto* wayland = static_cast<wl_display*>(connection);
  if (wl_display_prepare_read(wayland) != 0) return -1;
  // EAGAIN means the socket is full: the caller must then wait for room to write as well as for
  // input.
  writable = wl_display_flush(wayland) < 0 && errno == EAGAIN;
  return wl_display_get_fd(wayland);
}

void WaylandEndSleep(void* connection) {
  // SDL reads what came when it pumps its events.
  wl_display_cancel_read(static_cast<wl_display*>(connection));
}

bool WaylandReadInput(void* connection) {
  auto* wayland = static_cast<wl_display*>(connection);
  if (wl_display_prepare_read(wayland) != 0) return true;
  pollfd socket{wl_display_get_fd(wayland), POLLIN, 0};
  if (poll(&socket, 1, 0) > 0) {
    if (wl_display_read_events(wayland) != 0) return true;
  } else {
    wl_display_cancel_read(wayland);
  }
  // Preparing fails while the default queue, SDL's, holds events, so this second try only tests
  // whether the read brought it some, and is cancelled at once.
  if (wl_display_prepare_read(wayland) != 0) return true;
  wl_display_cancel_read(wayland);
  return wl_display_get_error(wayland) != 0;
}

bool WaylandConnectionLost(void* connection) {
  return connection != nullptr && wl_display_get_error(static_cast<wl_display*>(connection)) != 0;
}

}  // namespace display
