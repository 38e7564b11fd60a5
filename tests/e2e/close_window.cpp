// Asks an X11 window to close as its close box does, with a
// WM_DELETE_WINDOW message. (`xdotool windowclose` destroys the window,
// which no close box does.)
//   close_window WINDOW_ID     that window, now
//   close_window --mapped NAME the first top-level window called NAME that
//                              is mapped from now on, the moment it is
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool Named(Display* display, Window window, const char* name) {
  char* title = nullptr;
  if (XFetchName(display, window, &title) == 0 || title == nullptr) return false;
  const bool same = std::strcmp(title, name) == 0;
  XFree(title);
  return same;
}

bool SendClose(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  return sent != 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool waiting = argc == 3 && std::strcmp(argv[1], "--mapped") == 0;
  if (argc != 2 && !waiting) {
    std::fprintf(stderr, "usage: close_window WINDOW_ID | close_window --mapped NAME\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "close_window: cannot open the display\n");
    return 1;
  }
  Window window = 0;
  if (!waiting) {
    window = static_cast<Window>(std::strtoul(argv[1], nullptr, 0));
  } else {
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);
    while (window == 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify && Named(display, event.xmap.window, argv[2]))
        window = event.xmap.window;
    }
  }
  const bool sent = SendClose(display, window);
  if (waiting) std::printf("0x%lx\n", window);
  XCloseDisplay(display);
  return sent ? 0 : 1;
}
