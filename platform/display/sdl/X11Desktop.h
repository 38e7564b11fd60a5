// What SDL does not tell or do on an X11 desktop.
#pragma once

#include <string>

struct SDL_Window;
struct SDL_SysWMmsg;

namespace display {

// The scale that Xft.dpi in the X resources of $DISPLAY asks for: GNOME,
// Xfce, MATE and Cinnamon set it with their scale. 0 when unset. Only when
// SDL runs on X11.
int XftScale();

// A title bar without maximise button or resize handles, before the window
// is mapped. Nothing on other desktops.
void FixedSizeDecorations(SDL_Window* window);

// From now on, for SDL's connection: an X server that goes away ends the
// process (EndForLostDisplay) instead of Xlib's exit(1); errors about a
// window or drawable that is gone are ignored (another program destroyed
// the window: its DestroyNotify follows), other errors are printed on one
// line each and ignored. Main thread, before SDL_Init (a server that goes
// while SDL connects to it is lost as one that goes later) and again after
// it (SDL sets an error handler of its own meanwhile), before threads that use
// Xlib exist. The handlers are the process's: a fork's copy too.
void HandleX11Errors();

// SDL's connection to the X server (a Display), found through one of its
// windows, or null when SDL does not run on X11.
void* X11ConnectionOf(SDL_Window* window);

// A round trip on that connection: ends the process, as above, if the X
// server has gone. Main thread.
void CheckX11Connection(void* connection);

// Before sleeping on that connection: sends what is buffered and returns its
// socket, or -1 when events wait in Xlib's queue already (read with a
// reply, say), which SDL must handle first. Main thread.
int X11PrepareToSleep(void* connection);

// Whether that connection has events in Xlib's queue or bytes to read,
// without reading it. Main thread.
bool X11HasInput(void* connection);

// The X11 window of an SDL window, or 0.
unsigned long X11WindowId(SDL_Window* window);

// Whether a window manager runs on SDL's connection (one that says so, as
// the desktop's window managers do). Main thread.
bool HasWindowManager(void* connection);

// An SDL window over an X11 window that another program made (a
// screensaver's), or over the root window when `id` is 0; its
// DestroyNotify comes as for our own. Null, with the reason, when there
// is no such window.
SDL_Window* OpenForeignWindow(unsigned long id, std::string& error);

// The window that a DestroyNotify names, or 0 for any other message.
unsigned long DestroyedX11Window(const SDL_SysWMmsg& message);

}  // namespace display
