// What SDL does not tell on a Wayland desktop.
#pragma once

struct SDL_Window;

namespace display {

// SDL's connection to the compositor (a wl_display), found through one of
// its windows, or null when SDL does not run on Wayland.
void* WaylandConnectionOf(SDL_Window* window);

// Whether that connection has failed: the compositor went away. SDL reports
// that only as a quit event, as it does SIGINT and SIGTERM.
bool WaylandConnectionLost(void* connection);

}  // namespace display
