// Kept apart: Xlib's macros (Bool, Status, None...) stay out of the rest.
#include "X11Desktop.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "DisplayLoss.h"

// Last: the request buffer's ends, which extensions read too, come with
// macros that the C++ library's names do not survive.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace display {

namespace {

// Fills `x` and `xWindow` only when it returns true, so callers test the result or start from null
// values.
bool X11Of(SDL_Window* window, ::Display*& x, ::Window& xWindow) {
  SDL_SysWMinfo info;
  // SDL reads the version from the struct to learn which layout the caller was built with, and
  // refuses the query if it isn't set.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  x = info.info.x11.display;
  xWindow = info.info.x11.window;
  return true;
}

// There is no return statement because EndForLostDisplay() does not come back; if a handler did
// return, Xlib would call exit itself.
int EndOnIoError(::Display*) { EndForLostDisplay(); }

// Xlib ignores the returned value. Returning at all is what keeps the process alive, since the
// default handler exits. No request may be sent from here; XGetErrorText only looks up text.
int ReportError(::Display* x, XErrorEvent* error) {
  if (error->error_code == BadWindow || error->error_code == BadDrawable) return 0;
  char text[160] = "";
  XGetErrorText(x, error->error_code, text, sizeof text);
  std::fprintf(stderr, "%s: X error ignored: %s (request %d.%d)\n", program_invocation_short_name,
               text, error->request_code, error->minor_code);
  return 0;
}

}  // namespace

void HandleX11Errors() {
  XSetIOErrorHandler(EndOnIoError);
  XSetErrorHandler(ReportError);
}

void* X11ConnectionOf(SDL_Window* window) {
  ::Display* x = nullptr;
  ::Window xWindow = 0;
  return X11Of(window, x, xWindow) ? x : nullptr;
}

void CheckX11Connection(void* connection) {
  // False keeps the queued events for SDL. A lost server surfaces inside XSync, through
  // EndOnIoError.
  if (connection != nullptr) XSync(static_cast<::Display*>(connection), False);
}

int X11PrepareToSleep(void* connection) {
  auto* x = static_cast<::Display*>(connection);
  // Only when requests wait in Xlib's buffer: XFlush reads the connection
  // too, twice, and mostly finds nothing.
  if (x->bufptr != x->buffer) XFlush(x);
  // Checked after the flush, since XFlush may itself move events from the socket into the queue,
  // where a poll on the socket would no longer see them.
  return XEventsQueued(x, QueuedAlready) > 0 ? -1 : ConnectionNumber(x);
}

bool X11HasInput(void* connection) {
  auto* x = static_cast<::Display*>(connection);
  if (XEventsQueued(x, QueuedAlready) > 0) return true;
  pollfd socket{ConnectionNumber(x), POLLIN, 0};
  // A hang-up or error on the socket also counts as input, so that the next read meets the lost
  // connection.
  return poll(&socket, 1, 0) > 0;
}

unsigned long X11WindowId(SDL_Window* window) {
  ::Display* x = nullptr;
  ::Window xWindow = 0;
  return X11Of(window, x, xWindow) ? xWindow : 0;
}

bool HasWindowManager(void* connection) {
  auto* x = static_cast<::Display*>(connection);
  if (x == nullptr) return false;
  // True asks only for an existing atom: if no client has ever named it, the answer is 0 and
  // nothing is created.
  const Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == 0) return false;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // Success alone proves nothing, as a missing property also gives it, with type None; hence the
  // checks of type and count.
  const bool found = XGetWindowProperty(x, DefaultRootWindow(x), check, 0, 1, False, XA_WINDOW,
                                        &type, &format, &count, &after, &data) == Success &&
                     type == XA_WINDOW && count == 1;
  if (data != nullptr) XFree(data);
  return found;
}

SDL_Window* OpenForeignWindow(unsigned long id, std::string& error) {
  ::Display* probe = XOpenDisplay(nullptr);
  if (probe == nullptr) {
    error = "cannot reach the X server";
    return nullptr;
  }
  const ::Window target = id != 0 ? id : DefaultRootWindow(probe);
  XWindowAttributes attributes;
  // For a window that is gone this yields 0 only because ReportError swallows BadWindow; Xlib's
  // default handler would end the process.
  const bool exists = XGetWindowAttributes(probe, target, &attributes) != 0;
  XCloseDisplay(probe);
  if (!exists) {
    char text[64];
    std::snprintf(text, sizeof text, "there is no window 0x%lx", target);
    error = text;
    return nullptr;
  }
  SDL_Window* window = SDL_CreateWindowFrom(reinterpret_cast<void*>(target));
  if (window == nullptr) {
    error = SDL_GetError();
    return nullptr;
  }
  ::Display* x = nullptr;
  ::Window xWindow = 0;
  // XSelectInput replaces this client's whole mask, so the mask is read again on SDL's connection
  // and extended, which keeps what SDL selected. StructureNotifyMask brings the DestroyNotify.
  if (X11Of(window, x, xWindow) && XGetWindowAttributes(x, xWindow, &attributes) != 0)
    XSelectInput(x, xWindow, attributes.your_event_mask | StructureNotifyMask | ExposureMask);
  return window;
}

unsigned long DestroyedX11Window(const SDL_SysWMmsg& message) {
  if (message.subsystem != SDL_SYSWM_X11) return 0;
  const XEvent& event = message.msg.x11.event;
  return event.type == DestroyNotify ? event.xdestroywindow.window : 0;
}

int XftScale() {
  // A connection of our own: SDL's exists only with a window, and the
  // window's size depends on the answer.
  ::Display* x = XOpenDisplay(nullptr);
  if (x == nullptr) return 0;
  const char* resources = XResourceManagerString(x);
  const std::string text = resources != nullptr ? resources : "";
  XCloseDisplay(x);
  for (size_t at = 0; at < text.size();) {
    // A last line without a newline ends at the text's size; `at` then passes the size and the
    // loop stops.
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.rfind("Xft.dpi:", 0) != 0) continue;
    const double dpi = std::strtod(line.c_str() + 8, nullptr);
    // Whole scales only, rounded down: 144 gives 1, 192 gives 2, 240 gives 2 and 288 gives 3. A
    // value that is no number reads as 0 and gives 1.
    return dpi >= 192.0 ? static_cast<int>(dpi / 96.0) : 1;
  }
  return 0;
}

void FixedSizeDecorations(SDL_Window* window) {
  ::Display* x = nullptr;
  ::Window xWindow = 0;
  if (!X11Of(window, x, xWindow)) return;
  // _MOTIF_WM_HINTS: flags, functions, decorations, input mode, status.
  enum : unsigned long { kFunctions = 1, kDecorations = 2 };
  enum : unsigned long { kFuncMove = 4, kFuncMinimize = 8, kFuncClose = 32 };
  enum : unsigned long { kDecorBorder = 2, kDecorTitle = 8, kDecorMenu = 16, kDecorMinimize = 32 };
  // Xlib takes 32-bit property items as longs, even where a long has 64 bits. The first item marks
  // which of the next two count; resize and maximise are left out of both.
  const unsigned long hints[5] = {kFunctions | kDecorations, kFuncMove | kFuncMinimize | kFuncClose,
                                  kDecorBorder | kDecorTitle | kDecorMenu | kDecorMinimize, 0, 0};
  const Atom motif = XInternAtom(x, "_MOTIF_WM_HINTS", False);
  XChangeProperty(x, xWindow, motif, motif, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(hints), 5);
}

}  // namespace display
