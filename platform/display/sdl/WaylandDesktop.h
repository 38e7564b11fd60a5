// What SDL does not tell on a Wayland desktop.
#pragma once

struct SDL_Window;

namespace display {

// SDL's connection to the compositor (a wl_display), found through one of
// its windows, or null when SDL does not run on Wayland.
void* WaylandConnectionOf(SDL_Window* window);

// Before sleeping on that connection: takes the part of its reader (so that
// nobody else reads it meanwhile), sends what is buffered and returns its
// socket; `writable`: not all of it could be sent. -1, with no part taken,
// when SDL's queue holds events already, which SDL must handle first. Main
// thread; WaylandEndSleep() gives the part back.
int WaylandPrepareToSleep(void* connection, bool& writable);
void WaylandEndSleep(void* connection);

// Reads what that connection has into the queues of its readers (SDL's and
// any other), without handling it; whether SDL's queue then holds events,
// or the connection failed, which SDL must handle. So the events of other
// queues (the presenters') cost no pass over SDL's. Main thread.
bool WaylandReadInput(void* connection);

// Whether that connection has failed: the compositor went away. SDL reports
// that only as a quit event, as it does SIGINT and SIGTERM.
bool WaylandConnectionLost(void* connection);

}  // namespace display
