// Drops a file on an X11 window as a file manager does (the XDND protocol,
// version 5, with the file as a text/uri-list), for the end-to-end tests.
//
//   drop_file WINDOW X Y PATH
//
// WINDOW is the target's id (decimal or 0x hex), X and Y the point on the
// screen where the drop happens. Exits 0 once the target has taken the
// drop and said it is finished; 1 with a line on standard error when it
// refuses it or does not answer within ten seconds.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr long kVersion = 5;
constexpr auto kBound = std::chrono::seconds(10);

struct Atoms {
  Atom aware, enter, position, status, drop, finished, selection, copy, uriList;
  explicit Atoms(Display* x)
      : aware(XInternAtom(x, "XdndAware", False)),
        enter(XInternAtom(x, "XdndEnter", False)),
        position(XInternAtom(x, "XdndPosition", False)),
        status(XInternAtom(x, "XdndStatus", False)),
        drop(XInternAtom(x, "XdndDrop", False)),
        finished(XInternAtom(x, "XdndFinished", False)),
        selection(XInternAtom(x, "XdndSelection", False)),
        copy(XInternAtom(x, "XdndActionCopy", False)),
        uriList(XInternAtom(x, "text/uri-list", False)) {}
};

void Send(Display* x, Window target, Atom type, long l0, long l1, long l2, long l3, long l4) {
  XEvent event;
  std::memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.display = x;
  event.xclient.window = target;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  event.xclient.data.l[0] = l0;
  event.xclient.data.l[1] = l1;
  event.xclient.data.l[2] = l2;
  event.xclient.data.l[3] = l3;
  event.xclient.data.l[4] = l4;
  XSendEvent(x, target, False, NoEventMask, &event);
  XFlush(x);
}

// The next event, waiting at most until `deadline`; false on time-out.
bool NextEvent(Display* x, std::chrono::steady_clock::time_point deadline, XEvent& event) {
  while (XPending(x) == 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{ConnectionNumber(x), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left.count()));
  }
  XNextEvent(x, &event);
  return true;
}

int Fail(const char* message) {
  std::fprintf(stderr, "drop_file: %s\n", message);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: drop_file WINDOW X Y PATH\n");
    return 2;
  }
  const Window target = std::strtoul(argv[1], nullptr, 0);
  const long x = std::strtol(argv[2], nullptr, 10), y = std::strtol(argv[3], nullptr, 10);
  const std::string uris = std::string("file://") + argv[4] + "\r\n";
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return Fail("cannot reach the X server");
  const Atoms atoms(display);
  const Window source =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(display, atoms.selection, source, CurrentTime);
  const auto deadline = std::chrono::steady_clock::now() + kBound;

  Send(display, target, atoms.enter, static_cast<long>(source), kVersion << 24,
       static_cast<long>(atoms.uriList), 0, 0);
  Send(display, target, atoms.position, static_cast<long>(source), 0, (x << 16) | (y & 0xffff),
       CurrentTime, static_cast<long>(atoms.copy));
  XEvent event;
  bool dropped = false;
  while (NextEvent(display, deadline, event)) {
    if (event.type == ClientMessage && event.xclient.message_type == atoms.status) {
      if ((event.xclient.data.l[1] & 1) == 0) return Fail("the window refuses the drop");
      if (!dropped)
        Send(display, target, atoms.drop, static_cast<long>(source), 0, CurrentTime, 0, 0);
      dropped = true;
    } else if (event.type == SelectionRequest) {
      const XSelectionRequestEvent& request = event.xselectionrequest;
      XEvent answer;
      std::memset(&answer, 0, sizeof answer);
      answer.xselection.type = SelectionNotify;
      answer.xselection.requestor = request.requestor;
      answer.xselection.selection = request.selection;
      answer.xselection.target = request.target;
      answer.xselection.time = request.time;
      answer.xselection.property = None;
      if (request.target == atoms.uriList && request.property != None) {
        XChangeProperty(display, request.requestor, request.property, atoms.uriList, 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(uris.data()),
                        static_cast<int>(uris.size()));
        answer.xselection.property = request.property;
      }
      XSendEvent(display, request.requestor, False, NoEventMask, &answer);
      XFlush(display);
    } else if (event.type == ClientMessage && event.xclient.message_type == atoms.finished) {
      XCloseDisplay(display);
      return 0;
    }
  }
  return Fail(dropped ? "the window did not finish the drop in time"
                      : "the window did not answer the drop in time");
}
