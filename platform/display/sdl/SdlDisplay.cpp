// The desktop display: real windows on X11 or Wayland, through SDL2.
//
// Supports: fixed-size windows with a title bar and a close box (or none,
// for B_BORDERED_WINDOW), placed at their frame; the desktop's integer scale
// with square pixels; pointer presses, releases and moves of the three usual
// buttons, captured while a button is held, and a move as the pointer
// leaves; the close box, Escape, Q and Ctrl+W, and SIGINT as the close box
// of every window, a second SIGINT ending the program; SIGTERM and SIGHUP
// ending it at once with status 0; F11 toggling full screen, the frame at
// the largest whole-number scale, centred on black; a window destroyed by
// another program as its close box; exposes as updates; frames paced to
// the display's refresh; alerts as SDL's message box on X11 and as a
// zenity dialog on Wayland, and on standard error, answered with the
// default button, where neither can be shown; SIGINT, SIGTERM or SIGHUP
// during an alert ending the alert and the program; the
// display going away ending the program with one line and status 1; the
// web browser through xdg-open; a session given on the command line or
// dropped on the window played in it (SessionPlayer.h), and the keys that
// keep the session, its picture and its link (SessionKeys.h); frames paced on the thread that syncs
// them, and one equal to the one on the screen not shown again, so that an
// idle window leaves the main thread asleep; frames without SDL's renderer
// (Presenter.h): through the window's framebuffer on X11, and on Wayland
// as wl_shm buffers on a window that SDL makes without GL; the main
// thread asleep on the display's connection and a wake-up of its own
// (EventWait.h). Its arguments (Arguments.h):
// --demo, where the ghost pointer draws; --root and --window-id, a
// screensaver in a window of another program's (X11 only), drawn by the
// ghost, with no alert, whose window going away ends the program as the
// display's loss.
//
// Does not support: resizing or zooming (a window resized by another
// program shows its frame at the largest whole multiple that fits, centred
// on black, and the pointer follows that), B_NOT_MOVABLE, B_NOT_CLOSABLE
// and B_NOT_MINIMIZABLE, keyboard input beyond those keys, cursors,
// fractional scales, alert icons beyond SDL's three kinds, and launching
// any application but the web browser.
//
// Settings, read once at start:
//   SDL_RENDER_DRIVER  frames through SDL's renderer of that name (and on
//                      Wayland a window with GL); any but software waits
//                      for vsync instead of pacing, if SDL gives it vsync.
//   GDK_SCALE          integer scale on X11; else Xft.dpi / 96, rounded
//                      down. On Wayland the compositor's scale applies.
//   SMIRREL_UNPACED=1  frames go to the screen as fast as they come.
//   SMIRREL_COUNT_PRESENTS=FILE  the frames shown, for tests.
#include "SdlDisplay.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "AppDefs.h"
#include "Arguments.h"
#include "ContentSize.h"
#include "DesktopKeys.h"
#include "DetachedProcess.h"
#include "Display.h"
#include "DisplayLoss.h"
#include "EndSignals.h"
#include "FramePacer.h"
#include "FramePlacement.h"
#include "GlFreeWindows.h"
#include "PresentCounter.h"
#include "RendererPresenter.h"
#include "SurfacePresenter.h"
#include "WaylandDesktop.h"
#include "WaylandPresenter.h"
#include "WholeNumber.h"
#include "WindowIdentity.h"
#include "X11Desktop.h"

namespace display {
namespace {

constexpr char kWebBrowserProgram[] = "xdg-open";
constexpr int kMaxScale = 8;
constexpr int kFallbackRefreshHz = 60;

// "application/x-vnd.Smirrel" names the program "Smirrel" to the desktop.
std::string AppName(const char* signature) {
  std::string name = signature != nullptr ? signature : "";
  name = name.substr(name.find('/') + 1);
  if (name.rfind("x-vnd.", 0) == 0) name = name.substr(6);
  if (name.empty()) name = program_invocation_short_name;
  return name;
}

// A whole number from 1 to kMaxScale (WholeNumber.h), or 0.
int ParseScale(const char* text) {
  int64_t value = 0;
  if (text == nullptr || !session::ParseDigits(text, value) || value < 1 || value > kMaxScale)
    return 0;
  return static_cast<int>(value);
}

// Window units per toolkit pixel: the largest the desktop asks for that
// fits a `width` x `height` window on its display. Wayland scales for us:
// SDL's drawable is then larger than the window, and Present fills it.
int DesktopScale(int display, int width, int height) {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || std::strcmp(driver, "x11") != 0) return 1;
  int scale = ParseScale(std::getenv("GDK_SCALE"));
  if (scale == 0) scale = std::clamp(XftScale(), 1, kMaxScale);
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(display, &usable) == 0)
    while (scale > 1 && (width * scale > usable.w || height * scale > usable.h)) scale--;
  return scale;
}

// A desktop or nothing: SDL would otherwise settle for its offscreen
// driver, and show nobody anything. SDL_VIDEODRIVER still picks any.
bool InitVideo(std::string& error) {
  if (EnvValue("SDL_VIDEODRIVER")) {
    if (SDL_Init(SDL_INIT_VIDEO) == 0) return true;
    error = OneLine(std::string("SDL cannot start its video driver (") + SDL_GetError() + ")");
    return false;
  }
  // SDL's own order: X11 first, where both are there.
  std::vector<std::pair<const char*, const char*>> drivers;
  if (EnvValue("DISPLAY")) drivers.push_back({"x11", "DISPLAY"});
  if (EnvValue("WAYLAND_DISPLAY")) drivers.push_back({"wayland", "WAYLAND_DISPLAY"});
  if (drivers.empty()) {
    error = "no desktop to show it on (DISPLAY and WAYLAND_DISPLAY are unset)";
    return false;
  }
  std::string failures;
  for (const auto& [driver, variable] : drivers) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    if (SDL_Init(SDL_INIT_VIDEO) == 0) return true;
    failures += std::string(failures.empty() ? "" : "; ") + variable + "=" + std::getenv(variable) +
                ": " + SDL_GetError();
  }
  error = OneLine("no desktop display could be opened (" + failures + ")");
  return false;
}

}  // namespace

SdlDisplay::~SdlDisplay() {
  fWindows.clear();
  fClosed.clear();
  if (fOpen) SDL_Quit();
}

bool SdlDisplay::Open(Host& host, const char* signature, std::string& error) {
  fOptions = ReadArgumentsOrExit();
  // A session that cannot be played ends the run here, as a bad argument.
  if (!fOptions.session.empty()) {
    if (auto refused = fPlayer.Open(fOptions.session)) {
      std::fprintf(stderr, "%s\n", OneLine(*refused).c_str());
      std::exit(2);
    }
  }
  fHost = &host;
  fKeeper = std::make_unique<SessionKeeper>(host, [this] { Wake(); });
  const std::string name = AppName(signature);
  // Set before threads exist.
  NameTheApplication();
  SDL_SetHint(SDL_HINT_APP_NAME, name.c_str());
  SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_DEFAULT);
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "1");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");

  if (!fWait.Ready()) {
    error = "no file descriptor is left for waking the event loop";
    return false;
  }
  CatchBrokenPipes();
  CatchEndingSignals();
  fWait.CatchInterrupts();
  // Xlib's handlers before SDL connects: an X server that goes while it
  // does is said in our one line too.
  if (EnvValue("DISPLAY")) {
    HandleX11Errors();
    PrepareForDisplayLoss(std::getenv("DISPLAY"));
  }
  if (!InitVideo(error)) return false;
  fOpen = true;
  fWayland = std::strcmp(SDL_GetCurrentVideoDriver(), "wayland") == 0;
  if (fOptions.mode == DesktopOptions::Mode::kScreensaver &&
      std::strcmp(SDL_GetCurrentVideoDriver(), "x11") != 0) {
    error = "--root and --window-id need an X11 display";
    return false;
  }
  const char* renderer = EnvValue("SDL_RENDER_DRIVER");
  fRendererNamed = renderer != nullptr;
  fOtherRenderer = renderer != nullptr && SDL_strcasecmp(renderer, "software") != 0;
  if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0) {
    // The window's framebuffer in memory shared with the X server (XShm),
    // not a GL texture: a fifth of the start-up time, a tenth of the memory.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    HandleX11Errors();
    // For the DestroyNotify of a window that another program destroys.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    PrepareForDisplayLoss(std::getenv("DISPLAY"));
  } else if (fWayland) {
    // Frames go to the window's surface as wl_shm buffers, and its window
    // needs no GL. SDL's software renderer draws into an OpenGL texture
    // instead; where that OpenGL is itself drawn in software (Mesa's
    // llvmpipe), one small frame is copied on this thread rather than
    // split over a pool of threads (the variable is only a default, and
    // other OpenGL drivers ignore it).
    if (!fRendererNamed) fWindowFlags = GlFreeWindowFlag();
    if (!fOtherRenderer) setenv("LP_NUM_THREADS", "0", 0);
    PrepareForDisplayLoss(std::getenv("WAYLAND_DISPLAY"));
  }
  SDL_StopTextInput();
  for (Uint32 type : {SDL_KEYUP, SDL_TEXTEDITING, SDL_TEXTINPUT, SDL_KEYMAPCHANGED, SDL_MOUSEWHEEL,
                      SDL_FINGERDOWN, SDL_FINGERUP, SDL_FINGERMOTION, SDL_DROPTEXT, SDL_DROPBEGIN,
                      SDL_DROPCOMPLETE})
    SDL_EventState(type, SDL_IGNORE);
  // A session file dropped on the window plays.
  SDL_EventState(SDL_DROPFILE, SDL_ENABLE);

  const char* unpaced = EnvValue("SMIRREL_UNPACED");
  fUnpaced = unpaced != nullptr && std::strcmp(unpaced, "0") != 0;
  fPresents = std::make_unique<PresentCounter>();
  return true;
}

Display::Recording SdlDisplay::KeptRecording() {
  // A screensaver has no keys to keep it with.
  if (fOptions.mode == DesktopOptions::Mode::kScreensaver) return {};
  return {fKeeper->Keep(), program_invocation_short_name};
}

void SdlDisplay::OpenWindow(const WindowSetup& setup) {
  auto window = std::make_unique<Window>();
  window->id = setup.id;
  const ContentSize size = ContentSizeOf(setup.frame);
  window->width = size.width;
  window->height = size.height;
  const int x = static_cast<int>(setup.frame.left);
  const int y = static_cast<int>(setup.frame.top);
  const bool bordered = setup.type == B_BORDERED_WINDOW;
  Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
  if (bordered) flags |= SDL_WINDOW_BORDERLESS;

  const SDL_Point at{x, y};
  const int display = std::max(0, SDL_GetPointDisplayIndex(&at));
  window->scale = DesktopScale(display, window->width, window->height);
  const int scale = window->scale;

  window->window = MakeWindow(setup, *window, x * scale, y * scale, flags | fWindowFlags);
  // SDL may refuse a window without GL: then one with.
  if (window->window == nullptr && fWindowFlags != 0 && !window->foreign)
    window->window = MakeWindow(setup, *window, x * scale, y * scale, flags);
  if (window->window != nullptr && MakePresenter(setup, *window, x * scale, y * scale, flags)) {
    if (!bordered && !window->foreign) FixedSizeDecorations(window->window);
    if (!window->foreign) SetProgramIcon(window->window);
    window->vsync = window->presenter->WaitsForVsync();
    window->x11Window = X11WindowId(window->window);
    if (fX11Connection == nullptr) {
      fX11Connection = X11ConnectionOf(window->window);
      if (fX11Connection != nullptr) fWait.SetX11(fX11Connection);
    }
    if (fWayland && fWaylandConnection == nullptr) {
      fWaylandConnection = WaylandConnectionOf(window->window);
      if (fWaylandConnection != nullptr) fWait.SetWayland(fWaylandConnection);
    }
  }
  if (window->presenter == nullptr) {
    std::fprintf(stderr, "%s: cannot show the window \"%s\": %s\n", program_invocation_short_name,
                 setup.title.c_str(), OneLine(SDL_GetError()).c_str());
    // Nobody could close a window that never shows: close it now.
    fHost->PostCloseRequest(setup.id);
    return;
  }
  SetRefresh(*window);
  Show(*window);
  const bool first = fWindows.empty();
  {
    std::lock_guard<std::mutex> lock(fFrameMutex);
    fWindows.push_back(std::move(window));
  }
  // The session, or the ghost, plays in the first window, over and over in
  // place of the ghost; the person takes over but from a screensaver.
  const bool ghost = fOptions.mode != DesktopOptions::Mode::kPlay;
  const bool personTakesOver = fOptions.mode != DesktopOptions::Mode::kScreensaver;
  if (first && fPlayer.HasSession()) {
    fPlayer.Fly(*fHost, setup.id, ghost, personTakesOver);
  } else if (first && ghost) {
    const uint32_t seed = fOptions.seed ? *fOptions.seed : static_cast<uint32_t>(NowNs() / 1000);
    display::PilotRules rules;
    rules.personTakesOver = personTakesOver;
    fHost->PilotGhost(setup.id, seed, rules);
  }
  // A SIGINT that came before any window closes the first.
  if (fCloseOnOpen) {
    fCloseOnOpen = false;
    fHost->PostCloseRequest(setup.id);
  }
}

bool SdlDisplay::MakePresenter(const WindowSetup& setup, Window& window, int x, int y,
                               Uint32 flags) {
  std::string reason;
  if (!fRendererNamed) {
    if (fWayland)
      window.presenter = WaylandPresenter::Make(window.window, reason);
    else
      window.presenter = SurfacePresenter::Make(window.window, reason);
    if (window.presenter != nullptr) return true;
    // Only SDL's renderer is left, which on Wayland needs a window with GL.
    if (fWayland) {
      std::fprintf(stderr, "%s: cannot show frames as wl_shm buffers (%s): using SDL's renderer\n",
                   program_invocation_short_name, OneLine(reason).c_str());
      if ((SDL_GetWindowFlags(window.window) & fWindowFlags) != 0) {
        SDL_DestroyWindow(window.window);
        window.window = MakeWindow(setup, window, x, y, flags);
        if (window.window == nullptr) return false;
      }
    }
  }
  // SDL's software renderer would fake vsync with a sleep that handles no
  // events: pacing does that better. Another renderer that the user asks
  // for waits for vsync itself, if it can.
  window.presenter = RendererPresenter::Make(window.window, fOtherRenderer && !fUnpaced);
  return window.presenter != nullptr;
}

SDL_Window* SdlDisplay::MakeWindow(const WindowSetup& setup, Window& window, int x, int y,
                                   Uint32 flags) {
  if (fOptions.mode != DesktopOptions::Mode::kScreensaver || !fWindows.empty()) {
    // Hidden until it has its decorations.
    return SDL_CreateWindow(setup.title.c_str(), x, y, window.width * window.scale,
                            window.height * window.scale, flags);
  }
  std::string error;
  SDL_Window* made = OpenForeignWindow(fOptions.windowId, error);
  if (made == nullptr) {
    std::fprintf(stderr, "%s: cannot draw in the screensaver's window: %s\n",
                 program_invocation_short_name, OneLine(error).c_str());
    std::exit(1);
  }
  window.foreign = true;
  return made;
}

void SdlDisplay::CloseWindow(WindowId id) {
  auto it = std::find_if(fWindows.begin(), fWindows.end(),
                         [id](const std::unique_ptr<Window>& w) { return w->id == id; });
  if (it == fWindows.end()) return;
  std::lock_guard<std::mutex> lock(fFrameMutex);
  if (fWayland) {
    SDL_HideWindow((*it)->window);
    (*it)->presenter.reset();
    fClosed.push_back(std::move(*it));
  }
  fWindows.erase(it);
}

void SdlDisplay::Present(WindowId id, const PixelView& pixels, bool frameSync) {
  // A synced frame has had its slot (PaceFrame), and one the screen shows
  // already does not come here; an update always draws, since the screen
  // may have lost what it showed.
  Window* window = Find(id);
  if (window == nullptr || window->destroyed || pixels.bits == nullptr) return;
  if (!window->presenter->Show(pixels, !frameSync)) return;
  fPresents->Count();
}

FramePlacement SdlDisplay::Place(Window& window) const {
  int outputWidth = 0, outputHeight = 0;
  window.presenter->OutputSize(outputWidth, outputHeight);
  return PlaceFrame(outputWidth, outputHeight, window.width, window.height);
}

bool SdlDisplay::PaceFrame(WindowId id, bool unchanged, FrameSlot& slot) {
  std::lock_guard<std::mutex> lock(fFrameMutex);
  Window* window = Find(id);
  if (window == nullptr || window->destroyed) return false;
  const int64_t now = NowNs();
  const int64_t due = window->pacer.NextPresent(now);
  slot.present = !unchanged;
  // A window that waits for vsync shows its frames at the refresh by
  // itself; the grid then paces only the frames that it skips.
  slot.wait = window->vsync && slot.present ? 0 : (due - now + 999) / 1000;
  return true;
}

status_t SdlDisplay::Launch(const char*, const std::vector<std::string>& args) {
  // The toolkit launches only the web browser.
  std::vector<std::string> words{kWebBrowserProgram};
  words.insert(words.end(), args.begin(), args.end());
  return StartDetached(std::move(words)) ? B_OK : B_LAUNCH_FAILED;
}

void SdlDisplay::WaitForEvents(bigtime_t timeout) {
  // The connection's input ends the sleep at once: it is read after.
  if (Drain(timeout == 0) == 0 && !fWait.Woken() && timeout != 0) {
    const bigtime_t ms = timeout < 0 ? -1 : std::min<bigtime_t>((timeout + 999) / 1000, INT32_MAX);
    Drain(fWait.Sleep(static_cast<int>(ms)));
  }
  fWait.ClearWake();
  // What the keys asked of the windows, once the windows have answered.
  fKeeper->Serve();
}

void SdlDisplay::Wake() { fWait.Wake(); }

Window* SdlDisplay::Find(WindowId id) const {
  for (const auto& window : fWindows)
    if (window->id == id) return window.get();
  return nullptr;
}

Window* SdlDisplay::FindSdl(Uint32 sdlId) const {
  for (const auto& window : fWindows)
    if (window->window != nullptr && SDL_GetWindowID(window->window) == sdlId) return window.get();
  return nullptr;
}

void SdlDisplay::SetRefresh(Window& window) {
  int64_t period = 0;
  if (!fUnpaced) {
    SDL_DisplayMode mode;
    int hz = kFallbackRefreshHz;
    if (SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(window.window), &mode) == 0 &&
        mode.refresh_rate > 0)
      hz = mode.refresh_rate;
    period = 1000000000LL / hz;
  }
  std::lock_guard<std::mutex> lock(fFrameMutex);
  window.pacer.SetPeriod(period);
}

void SdlDisplay::Show(Window& window) {
  SDL_ShowWindow(window.window);
  // Black until the first frame.
  window.presenter->Clear();
}

std::unique_ptr<Display> CreateDisplay() { return std::make_unique<SdlDisplay>(); }

}  // namespace display
