// The desktop display's events: SDL's events handled on the main thread,
// as the toolkit's pointer messages, close requests and keys.
#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>

#include "AppDefs.h"
#include "DesktopKeys.h"
#include "DisplayLoss.h"
#include "EndSignals.h"
#include "PointerLeave.h"
#include "SdlDisplay.h"
#include "WaylandDesktop.h"
#include "X11Desktop.h"

namespace display {
namespace {

uint32 ButtonBit(uint8 button) {
  switch (button) {
    case SDL_BUTTON_LEFT:
      return B_PRIMARY_MOUSE_BUTTON;
    case SDL_BUTTON_RIGHT:
      return B_SECONDARY_MOUSE_BUTTON;
    case SDL_BUTTON_MIDDLE:
      return B_TERTIARY_MOUSE_BUTTON;
    default:
      return 0;
  }
}

uint32 ButtonsFromMask(uint32 mask) {
  uint32 buttons = 0;
  if (mask & SDL_BUTTON_LMASK) buttons |= B_PRIMARY_MOUSE_BUTTON;
  if (mask & SDL_BUTTON_RMASK) buttons |= B_SECONDARY_MOUSE_BUTTON;
  if (mask & SDL_BUTTON_MMASK) buttons |= B_TERTIARY_MOUSE_BUTTON;
  return buttons;
}

}  // namespace

int SdlDisplay::Drain(bool read) {
  int count = 0;
  for (int interrupts = fWait.TakeInterrupts(); interrupts > 0; interrupts--, count++) Interrupt();
  // One pump, and only for input: each costs reads of the connection.
  if (read && fWait.ConnectionHasInput()) SDL_PumpEvents();
  // (What SDL read for them, in a round trip of its own say, too.)
  for (const auto& window : fWindows)
    if (window->presenter != nullptr) window->presenter->HandleEvents();
  SDL_Event event;
  while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
    Handle(event);
    count++;
  }
  return count;
}

void SdlDisplay::Interrupt() {
  if (fInterrupted) EndByInterrupt();
  fInterrupted = true;
  if (fWindows.empty()) fCloseOnOpen = true;
  for (const auto& window : fWindows) fHost->PostCloseRequest(window->id);
}

void SdlDisplay::Handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      // The only word SDL gives of a compositor that went away.
      if (WaylandConnectionLost(fWaylandConnection)) EndForLostDisplay();
      // SIGINT reaches the display itself (EventWait), but a quit event
      // from elsewhere counts as one.
      Interrupt();
      break;
    case SDL_KEYDOWN:
      HandleKey(event.key);
      break;
    case SDL_WINDOWEVENT:
      HandleWindowEvent(event.window);
      break;
    case SDL_SYSWMEVENT:
      if (event.syswm.msg != nullptr) HandleSystemEvent(*event.syswm.msg);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      Window* window = FindSdl(event.button.windowID);
      const uint32 bit = ButtonBit(event.button.button);
      if (window == nullptr || bit == 0) break;
      const bool down = event.type == SDL_MOUSEBUTTONDOWN;
      fButtons = down ? fButtons | bit : fButtons & ~bit;
      PostPointer(*window, down ? B_MOUSE_DOWN : B_MOUSE_UP, event.button.x, event.button.y);
      break;
    }
    case SDL_DROPFILE:
      HandleDrop(event.drop);
      break;
    case SDL_MOUSEMOTION: {
      Window* window = FindSdl(event.motion.windowID);
      if (window == nullptr) break;
      fButtons = ButtonsFromMask(event.motion.state);
      PostPointer(*window, B_MOUSE_MOVED, event.motion.x, event.motion.y);
      break;
    }
    default:
      break;
  }
}

void SdlDisplay::HandleWindowEvent(const SDL_WindowEvent& event) {
  Window* window = FindSdl(event.windowID);
  if (window == nullptr) return;
  switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE:
      fHost->PostCloseRequest(window->id);
      break;
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      fHost->PostUpdate(window->id);
      break;
    case SDL_WINDOWEVENT_LEAVE:
      PostLeave(*window);
      break;
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
      SetRefresh(*window);
      break;
    default:
      break;
  }
}

void SdlDisplay::HandleSystemEvent(const SDL_SysWMmsg& message) {
  const unsigned long destroyed = DestroyedX11Window(message);
  if (destroyed == 0) return;
  for (const auto& window : fWindows) {
    if (window->x11Window != destroyed || window->destroyed) continue;
    // Another program destroyed it (xdotool windowclose, say): as its
    // close box, so that the program ends as from a close. SDL's part goes
    // now: there is nothing left to draw on.
    if (window->foreign) {
      // The screensaver's window: nothing left to draw on, as when the
      // display goes.
      std::fprintf(stderr, "%s: the window 0x%lx went away\n", program_invocation_short_name,
                   destroyed);
      _exit(1);
    }
    {
      std::lock_guard<std::mutex> lock(fFrameMutex);
      window->destroyed = true;
    }
    window->Destroy();
    fHost->PostCloseRequest(window->id);
  }
}

void SdlDisplay::PostPointer(Window& window, uint32 what, int x, int y) {
  window.lastPointer = ToFrame(window, x, y);
  fHost->PostPointer(window.id, what, window.lastPointer, fButtons);
}

BPoint SdlDisplay::ToFrame(Window& window, int x, int y) const {
  // Window units to the drawable's pixels, then to the frame's.
  int windowWidth = 0, windowHeight = 0, outputWidth = 0, outputHeight = 0;
  SDL_GetWindowSize(window.window, &windowWidth, &windowHeight);
  window.presenter->OutputSize(outputWidth, outputHeight);
  const FramePlacement place = Place(window);
  const float toOutputX = windowWidth > 0 ? static_cast<float>(outputWidth) / windowWidth : 1;
  const float toOutputY = windowHeight > 0 ? static_cast<float>(outputHeight) / windowHeight : 1;
  const float factor = static_cast<float>(place.factor);
  return BPoint((static_cast<float>(x) * toOutputX - static_cast<float>(place.x)) / factor,
                (static_cast<float>(y) * toOutputY - static_cast<float>(place.y)) / factor);
}

void SdlDisplay::ToggleFullscreen(Window& window) {
  if (!fWayland && !HasWindowManager(fX11Connection)) {
    // Nobody to ask: the window covers its screen itself, and back.
    if (!window.coversScreen) {
      SDL_Rect screen;
      if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window.window), &screen) != 0) return;
      SDL_GetWindowPosition(window.window, &window.windowed.x, &window.windowed.y);
      SDL_GetWindowSize(window.window, &window.windowed.w, &window.windowed.h);
      SDL_SetWindowPosition(window.window, screen.x, screen.y);
      SDL_SetWindowSize(window.window, screen.w, screen.h);
    } else {
      SDL_SetWindowSize(window.window, window.windowed.w, window.windowed.h);
      SDL_SetWindowPosition(window.window, window.windowed.x, window.windowed.y);
    }
    window.coversScreen = !window.coversScreen;
  } else {
    const bool full = (SDL_GetWindowFlags(window.window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  }
  fHost->PostUpdate(window.id);
}

void SdlDisplay::HandleKey(const SDL_KeyboardEvent& event) {
  Window* window = FindSdl(event.windowID);
  if (window == nullptr || window->foreign) return;
  const KeyAction action = ActionForKey(event.keysym.sym, event.keysym.mod, event.repeat != 0);
  switch (action) {
    case KeyAction::kClose:
      fHost->PostCloseRequest(window->id);
      break;
    case KeyAction::kToggleFullscreen:
      ToggleFullscreen(*window);
      break;
    case KeyAction::kSaveSession:
    case KeyAction::kSavePicture:
    case KeyAction::kCopyLink:
      fKeeper->Ask(window->id, action);
      break;
    case KeyAction::kNone:
      break;
  }
}

void SdlDisplay::HandleDrop(const SDL_DropEvent& event) {
  if (event.file == nullptr) return;
  const std::string path = event.file;
  SDL_free(event.file);
  // SDL names the window it was dropped on where the desktop says.
  Window* window = FindSdl(event.windowID);
  if (window == nullptr && !fWindows.empty()) window = fWindows.front().get();
  if (window == nullptr || window->foreign) return;
  fPlayer.PlayDropped(*fHost, window->id, path);
}

void SdlDisplay::PostLeave(Window& window) {
  // Held, the pointer has been followed out already. Otherwise SDL reports
  // the move that left at the edge (X11), or not at all (Wayland).
  if (!window.Contains(window.lastPointer)) return;
  int x = 0, y = 0, left = 0, top = 0;
  SDL_GetGlobalMouseState(&x, &y);
  SDL_GetWindowPosition(window.window, &left, &top);
  // Not known, or covered by another window: just past the nearest edge.
  const BPoint where =
      LeavePosition(ToFrame(window, x - left, y - top), window.width, window.height);
  window.lastPointer = where;
  fHost->PostPointer(window.id, B_MOUSE_MOVED, where, fButtons);
}

}  // namespace display
