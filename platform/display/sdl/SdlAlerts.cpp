// The desktop display's alerts: SDL's message box on X11, zenity on
// Wayland, and standard error where neither can be shown.
#include <SDL.h>
#include <SDL_syswm.h>

#include <cerrno>
#include <cstdio>

#include "AlertSignals.h"
#include "AppDefs.h"
#include "DisplayLoss.h"
#include "SdlDisplay.h"
#include "WaylandDesktop.h"
#include "X11Desktop.h"
#include "ZenityAlert.h"

namespace display {
namespace {

Uint32 MessageBoxKind(alert_type type) {
  switch (type) {
    case B_WARNING_ALERT:
      return SDL_MESSAGEBOX_WARNING;
    case B_STOP_ALERT:
      return SDL_MESSAGEBOX_ERROR;
    default:
      return SDL_MESSAGEBOX_INFORMATION;
  }
}

}  // namespace

int32 SdlDisplay::ShowAlert(const AlertContent& alert) {
  if (alert.buttons.empty()) return B_BAD_VALUE;
  // A screensaver shows nothing but its drawing: the default, unseen.
  if (fOptions.mode == DesktopOptions::Mode::kScreensaver)
    return static_cast<int32>(alert.buttons.size()) - 1;
  int32 pressed = -1;
  std::string error;
  {
    AlertSignals signals;
    if (fWayland) {
      // What is closed goes off the screen before the dialog comes: SDL
      // sends its requests as it handles events.
      SDL_PumpEvents();
      pressed = ShowZenityAlert(alert, error);
      // zenity fails when the compositor has gone: then that is the news.
      if (pressed < 0) {
        SDL_PumpEvents();
        if (WaylandConnectionLost(fWaylandConnection)) EndForLostDisplay();
      }
    } else {
      pressed = ShowX11Alert(alert, error);
    }
  }
  if (pressed >= 0) return pressed;
  // The report is never lost: said here, answered with the default.
  std::fprintf(stderr, "%s: cannot show the alert \"%s\" (%s); it says:\n%s\n[%s]\n",
               program_invocation_short_name, alert.title.c_str(), error.c_str(),
               alert.text.c_str(), alert.buttons.back().c_str());
  return static_cast<int32>(alert.buttons.size()) - 1;
}

int32 SdlDisplay::ShowX11Alert(const AlertContent& alert, std::string& error) {
  const int32 last = static_cast<int32>(alert.buttons.size()) - 1;
  std::vector<SDL_MessageBoxButtonData> buttons;
  for (size_t i = 0; i < alert.buttons.size(); i++)
    buttons.push_back({0, static_cast<int>(i), alert.buttons[i].c_str()});
  // Return and Escape both press the last button, the alert's default.
  buttons.back().flags =
      SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
  SDL_MessageBoxData box{};
  box.flags = MessageBoxKind(alert.type) | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
  for (const auto& window : fWindows)
    if (!window->destroyed) box.window = window->window;
  // With no window, SDL would also try other desktops' boxes when its X11
  // box fails (it does when the X server has just gone), and run zenity on
  // a dead display. A hidden window as big as the screen keeps it to X11
  // and the box in the screen's middle, as without one.
  SDL_Window* parent = nullptr;
  SDL_Rect screen;
  if (box.window == nullptr && SDL_GetDisplayUsableBounds(0, &screen) == 0) {
    parent = SDL_CreateWindow("", screen.x, screen.y, screen.w, screen.h, SDL_WINDOW_HIDDEN);
    box.window = parent;
  }
  box.title = alert.title.c_str();
  box.message = alert.text.c_str();
  box.numbuttons = static_cast<int>(buttons.size());
  box.buttons = buttons.data();
  // SDL's box opens a connection of its own, and when that fails it tries
  // other desktops' helpers: first make sure the X server is still there,
  // or end as without it.
  CheckX11Connection(fX11Connection);
  int pressed = -1;
  if (SDL_ShowMessageBox(&box, &pressed) == 0) {
    // Closed from its title bar: as Escape.
    if (pressed < 0 || pressed > last) pressed = last;
  } else {
    error = OneLine(SDL_GetError());
    pressed = -1;
    // The box fails when the X server has gone: then that is the news, and
    // handling events finds it out.
    SDL_PumpEvents();
  }
  if (parent != nullptr) SDL_DestroyWindow(parent);
  return pressed;
}

}  // namespace display
