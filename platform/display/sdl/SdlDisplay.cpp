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
// web browser through xdg-open; a frame equal to the one on the screen not
// shown again (still paced). Its arguments (Arguments.h): --demo, where
// the ghost pointer draws; --root and --window-id, a screensaver in a
// window of another program's (X11 only), drawn by the ghost, with no
// alert, whose window going away ends the program as the display's loss.
//
// Does not support: resizing or zooming (a window resized by another
// program shows its frame at the largest whole multiple that fits, centred
// on black, and the pointer follows that), B_NOT_MOVABLE, B_NOT_CLOSABLE
// and B_NOT_MINIMIZABLE, keyboard input beyond those keys, cursors,
// fractional scales, alert icons beyond SDL's three kinds, and launching
// any application but the web browser.
//
// Settings, read once at start:
//   SDL_RENDER_DRIVER  SDL's software renderer unless this names another;
//                      any other waits for vsync instead of pacing, if
//                      SDL gives it vsync. (On Wayland the software
//                      renderer reaches the screen through an OpenGL
//                      texture: SDL has no other way there.)
//   GDK_SCALE          integer scale on X11; else Xft.dpi / 96, rounded
//                      down. On Wayland the compositor's scale applies.
//   SMIRREL_UNPACED=1  frames go to the screen as fast as they come.
//   SMIRREL_COUNT_PRESENTS=FILE  the frames shown, for tests.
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
#include <string>
#include <utility>
#include <vector>

#include "AlertSignals.h"
#include "AppDefs.h"
#include "Arguments.h"
#include "DesktopKeys.h"
#include "DetachedProcess.h"
#include "Display.h"
#include "DisplayLoss.h"
#include "EndSignals.h"
#include "FramePacer.h"
#include "FramePlacement.h"
#include "Ghost.h"
#include "MaxSide.h"
#include "PresentCounter.h"
#include "WaylandDesktop.h"
#include "WindowIdentity.h"
#include "X11Desktop.h"
#include "ZenityAlert.h"

namespace display {
namespace {

constexpr char kWebBrowserProgram[] = "xdg-open";
constexpr int kMaxScale = 8;
constexpr int kFallbackRefreshHz = 60;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The variable's value, or null when it is unset or empty.
const char* EnvValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

std::string OneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

// "application/x-vnd.Smirrel" names the program "Smirrel" to the desktop.
std::string AppName(const char* signature) {
  std::string name = signature != nullptr ? signature : "";
  name = name.substr(name.find('/') + 1);
  if (name.rfind("x-vnd.", 0) == 0) name = name.substr(6);
  if (name.empty()) name = program_invocation_short_name;
  return name;
}

// A whole number from 1 to kMaxScale, or 0.
int ParseScale(const char* text) {
  if (text == nullptr || *text == '\0') return 0;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (*end != '\0' || value < 1 || value > kMaxScale) return 0;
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
    failures += std::string(failures.empty() ? "" : "; ") + variable + "=" +
                std::getenv(variable) + ": " + SDL_GetError();
  }
  error = OneLine("no desktop display could be opened (" + failures + ")");
  return false;
}

struct Window {
  WindowId id = 0;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int textureWidth = 0;
  int textureHeight = 0;
  int width = 0;   // content, in toolkit pixels
  int height = 0;
  int scale = 1;   // window units per toolkit pixel
  bool vsync = false;  // presents wait for the screen themselves
  unsigned long x11Window = 0;
  bool destroyed = false;  // by another program: nothing to draw on
  bool foreign = false;    // another program's: not ours to destroy
  // Beside a foreign window: SDL wakes its event wait with a message to its
  // newest window, and one sent to another program's goes to that program.
  SDL_Window* wakeTarget = nullptr;
  BPoint lastPointer{-1, -1};
  FramePacer pacer;
  std::vector<uint8> shown;  // the frame on the screen; empty: unknown
  // Full screen by hand, where no window manager does it: the window's
  // place before.
  bool coversScreen = false;
  SDL_Rect windowed{0, 0, 0, 0};

  ~Window() { Destroy(); }

  void Destroy() {
    if (texture != nullptr) SDL_DestroyTexture(texture);
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    // SDL leaves a window made by another program alone.
    if (window != nullptr) SDL_DestroyWindow(window);
    if (wakeTarget != nullptr) SDL_DestroyWindow(wakeTarget);
    wakeTarget = nullptr;
    texture = nullptr;
    renderer = nullptr;
    window = nullptr;
  }

  bool Contains(BPoint where) const {
    return where.x >= 0 && where.y >= 0 && where.x < width && where.y < height;
  }
};

class SdlDisplay final : public Display {
 public:
  ~SdlDisplay() override;

  bool Open(Host& host, const char* signature, std::string& error) override;
  void OpenWindow(const WindowSetup& setup) override;
  void CloseWindow(WindowId window) override;
  void Present(WindowId window, const PixelView& pixels, bool frameSync) override;
  int32 ShowAlert(const AlertContent& alert) override;
  status_t Launch(const char* signature, const std::vector<std::string>& args) override;
  void WaitForEvents(bigtime_t timeout) override;
  void Wake() override;

 private:
  Window* Find(WindowId id) const;
  Window* FindSdl(Uint32 sdlId) const;
  void SetRefresh(Window& window);
  bool Upload(Window& window, const PixelView& pixels);
  void Show(Window& window);
  // Handles what is queued; the number of events.
  int Drain();
  void Handle(const SDL_Event& event);
  void HandleWindowEvent(const SDL_WindowEvent& event);
  void HandleSystemEvent(const SDL_SysWMmsg& message);
  // SDL's X11 message box: the pressed button, or -1 with the reason.
  int32 ShowX11Alert(const AlertContent& alert, std::string& error);
  void PostPointer(Window& window, uint32 what, int x, int y);
  void PostLeave(Window& window);
  // Keeps handling events until `deadline` (NowNs).
  void HandleEventsUntil(int64_t deadline);
  FramePlacement Place(Window& window) const;
  // A point in window units as the frame's pixels.
  BPoint ToFrame(Window& window, int x, int y) const;
  // Whether the frame differs from the one on the screen; remembers it.
  bool Changed(Window& window, const PixelView& pixels);
  void HandleKey(const SDL_KeyboardEvent& event);
  void ToggleFullscreen(Window& window);
  SDL_Window* MakeWindow(const WindowSetup& setup, Window& window, int x, int y, Uint32 flags);

  Host* fHost = nullptr;
  bool fOpen = false;
  bool fWayland = false;
  bool fUnpaced = false;
  bool fOtherRenderer = false;  // the user named a renderer other than software
  uint32 fButtons = 0;  // held, as of the last event handled
  std::vector<std::unique_ptr<Window>> fWindows;
  // Closed windows that SDL's Wayland code may still refer to, hidden:
  // libdecor may deliver events for a window after SDL destroyed it, and
  // SDL then calls through a null pointer. They go when the display does.
  std::vector<std::unique_ptr<Window>> fClosed;
  void* fWaylandConnection = nullptr;
  void* fX11Connection = nullptr;
  std::atomic<Uint32> fWakeEvent{0};
  std::atomic<bool> fWoken{false};
  DesktopOptions fOptions;
  std::unique_ptr<ghost::Ghost> fGhost;  // draws in the first window
  bool fInterrupted = false;  // a SIGINT came
  std::unique_ptr<PresentCounter> fPresents;
};

SdlDisplay::~SdlDisplay() {
  fWakeEvent = 0;
  fWindows.clear();
  fClosed.clear();
  if (fOpen) SDL_Quit();
}

bool SdlDisplay::Open(Host& host, const char* signature, std::string& error) {
  fOptions = ReadArgumentsOrExit();
  fHost = &host;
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

  CatchBrokenPipes();
  CatchEndingSignals();
  if (!InitVideo(error)) return false;
  fOpen = true;
  fWayland = std::strcmp(SDL_GetCurrentVideoDriver(), "wayland") == 0;
  if (fOptions.mode == DesktopOptions::Mode::kScreensaver &&
      std::strcmp(SDL_GetCurrentVideoDriver(), "x11") != 0) {
    error = "--root and --window-id need an X11 display";
    return false;
  }
  const char* renderer = EnvValue("SDL_RENDER_DRIVER");
  fOtherRenderer = renderer != nullptr && SDL_strcasecmp(renderer, "software") != 0;
  if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0) {
    // The software renderer straight into the window (XShm), not through
    // a GL texture: a fifth of the start-up time, a tenth of the memory.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    HandleX11Errors();
    // For the DestroyNotify of a window that another program destroys.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    PrepareForDisplayLoss(std::getenv("DISPLAY"));
  } else if (fWayland) {
    // Wayland has no window surface of its own: the software renderer
    // draws into an OpenGL texture (Mesa's llvmpipe here), which copies a
    // small frame faster on this thread than on a pool of its own.
    if (!fOtherRenderer) setenv("LP_NUM_THREADS", "0", 0);
    PrepareForDisplayLoss(std::getenv("WAYLAND_DISPLAY"));
  }
  const Uint32 wake = SDL_RegisterEvents(1);
  if (wake == static_cast<Uint32>(-1)) {
    error = "SDL has no event number left for waking the loop";
    return false;
  }
  fWakeEvent = wake;
  SDL_StopTextInput();
  for (Uint32 type : {SDL_KEYUP, SDL_TEXTEDITING, SDL_TEXTINPUT, SDL_KEYMAPCHANGED,
                      SDL_MOUSEWHEEL, SDL_FINGERDOWN, SDL_FINGERUP, SDL_FINGERMOTION})
    SDL_EventState(type, SDL_IGNORE);

  const char* unpaced = EnvValue("SMIRREL_UNPACED");
  fUnpaced = unpaced != nullptr && std::strcmp(unpaced, "0") != 0;
  fPresents = std::make_unique<PresentCounter>();
  return true;
}

void SdlDisplay::OpenWindow(const WindowSetup& setup) {
  auto window = std::make_unique<Window>();
  window->id = setup.id;
  window->width = std::clamp(setup.frame.IntegerWidth() + 1, 1, kMaxSide);
  window->height = std::clamp(setup.frame.IntegerHeight() + 1, 1, kMaxSide);
  const int x = static_cast<int>(setup.frame.left);
  const int y = static_cast<int>(setup.frame.top);
  const bool bordered = setup.type == B_BORDERED_WINDOW;
  Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
  if (bordered) flags |= SDL_WINDOW_BORDERLESS;

  const SDL_Point at{x, y};
  const int display = std::max(0, SDL_GetPointDisplayIndex(&at));
  window->scale = DesktopScale(display, window->width, window->height);
  const int scale = window->scale;

  window->window = MakeWindow(setup, *window, x * scale, y * scale, flags);
  if (window->window != nullptr) {
    if (!bordered && !window->foreign) FixedSizeDecorations(window->window);
    if (!window->foreign) SetProgramIcon(window->window);

    // SDL's software renderer would fake vsync with a sleep that handles no
    // events: pacing does that better. Another renderer that the user asks
    // for waits for vsync itself, if it can.
    const bool vsync = fOtherRenderer && !fUnpaced;
    window->renderer =
        SDL_CreateRenderer(window->window, -1, vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
    if (window->renderer == nullptr)
      window->renderer = SDL_CreateRenderer(window->window, -1, SDL_RENDERER_SOFTWARE);
    // The renderer that SDL made decides, not the one asked for. The
    // software renderer lists vsync among its flags whether it has it or not.
    SDL_RendererInfo info;
    if (vsync && window->renderer != nullptr && SDL_GetRendererInfo(window->renderer, &info) == 0)
      window->vsync = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0 &&
                      (info.flags & SDL_RENDERER_SOFTWARE) == 0;
    window->x11Window = X11WindowId(window->window);
    if (fX11Connection == nullptr) fX11Connection = X11ConnectionOf(window->window);
    if (fWayland && fWaylandConnection == nullptr)
      fWaylandConnection = WaylandConnectionOf(window->window);
  }
  if (window->renderer == nullptr) {
    std::fprintf(stderr, "%s: cannot show the window \"%s\": %s\n", program_invocation_short_name,
                 setup.title.c_str(), OneLine(SDL_GetError()).c_str());
    // Nobody could close a window that never shows: close it now.
    fHost->PostCloseRequest(setup.id);
    return;
  }
  SetRefresh(*window);
  Show(*window);
  if (fOptions.mode != DesktopOptions::Mode::kPlay && fGhost == nullptr) {
    const uint32_t seed = fOptions.seed ? *fOptions.seed : static_cast<uint32_t>(NowNs() / 1000);
    fGhost = std::make_unique<ghost::Ghost>(seed, window->width, window->height);
  }
  fWindows.push_back(std::move(window));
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
  window.wakeTarget = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN);
  return made;
}

void SdlDisplay::CloseWindow(WindowId id) {
  auto it = std::find_if(fWindows.begin(), fWindows.end(),
                         [id](const std::unique_ptr<Window>& w) { return w->id == id; });
  if (it == fWindows.end()) return;
  if (fWayland) {
    SDL_HideWindow((*it)->window);
    fClosed.push_back(std::move(*it));
  }
  fWindows.erase(it);
}

void SdlDisplay::Present(WindowId id, const PixelView& pixels, bool frameSync) {
  Window* window = Find(id);
  if (window == nullptr || window->destroyed || pixels.bits == nullptr) return;
  if (frameSync && !fUnpaced) HandleEventsUntil(window->pacer.NextPresent(NowNs()));
  // The ghost's moves until the next frame: they reach the window before
  // the render thread locks it again.
  if (frameSync && fGhost != nullptr && window == fWindows.front().get())
    fGhost->NextFrame(*fHost, id);
  // The same frame again costs nothing: an update (frameSync false) still
  // draws, since the screen may have lost it.
  if (!Changed(*window, pixels) && frameSync) return;
  if (!Upload(*window, pixels)) return;
  // Whole multiples only, so every pixel stays a square of the same size.
  const FramePlacement place = Place(*window);
  const SDL_Rect from{0, 0, std::min(pixels.width, window->width),
                      std::min(pixels.height, window->height)};
  const SDL_Rect to{place.x, place.y, from.w * place.factor, from.h * place.factor};
  SDL_SetRenderDrawColor(window->renderer, 0, 0, 0, 255);
  SDL_RenderClear(window->renderer);
  SDL_RenderCopy(window->renderer, window->texture, &from, &to);
  SDL_RenderPresent(window->renderer);
  fPresents->Count();
}

FramePlacement SdlDisplay::Place(Window& window) const {
  int outputWidth = 0, outputHeight = 0;
  SDL_GetRendererOutputSize(window.renderer, &outputWidth, &outputHeight);
  return PlaceFrame(outputWidth, outputHeight, window.width, window.height);
}

bool SdlDisplay::Changed(Window& window, const PixelView& pixels) {
  const size_t row = static_cast<size_t>(pixels.width) * 4;
  const size_t size = row * static_cast<size_t>(pixels.height);
  bool changed = window.shown.size() != size;
  if (changed) window.shown.assign(size, 0);
  for (int32 y = 0; y < pixels.height; y++) {
    const uint8* from = pixels.bits + static_cast<size_t>(pixels.bytesPerRow) * y;
    uint8* to = window.shown.data() + row * y;
    if (!changed && std::memcmp(from, to, row) == 0) continue;
    std::memcpy(to, from, row);
    changed = true;
  }
  return changed;
}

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

status_t SdlDisplay::Launch(const char*, const std::vector<std::string>& args) {
  // The toolkit launches only the web browser.
  std::vector<std::string> words{kWebBrowserProgram};
  words.insert(words.end(), args.begin(), args.end());
  return StartDetached(std::move(words)) ? B_OK : B_LAUNCH_FAILED;
}

void SdlDisplay::WaitForEvents(bigtime_t timeout) {
  if (Drain() == 0 && !fWoken.load() && timeout != 0) {
    SDL_Event event;
    int got;
    if (timeout < 0) {
      got = SDL_WaitEvent(&event);
    } else {
      const bigtime_t ms = std::min<bigtime_t>((timeout + 999) / 1000, INT32_MAX);
      got = SDL_WaitEventTimeout(&event, static_cast<int>(ms));
    }
    if (got) {
      Handle(event);
      Drain();
    }
  }
  fWoken = false;
}

void SdlDisplay::Wake() {
  // One wake event in the queue is enough, however many threads call.
  if (fWoken.exchange(true)) return;
  const Uint32 type = fWakeEvent.load();
  if (type == 0) return;
  SDL_Event event;
  SDL_zero(event);
  event.type = type;
  SDL_PushEvent(&event);
}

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
  if (fUnpaced || window.vsync) {
    window.pacer.SetPeriod(0);
    return;
  }
  SDL_DisplayMode mode;
  int hz = kFallbackRefreshHz;
  if (SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(window.window), &mode) == 0 &&
      mode.refresh_rate > 0)
    hz = mode.refresh_rate;
  window.pacer.SetPeriod(1000000000LL / hz);
}

bool SdlDisplay::Upload(Window& window, const PixelView& pixels) {
  if (window.texture == nullptr || window.textureWidth != pixels.width ||
      window.textureHeight != pixels.height) {
    if (window.texture != nullptr) SDL_DestroyTexture(window.texture);
    // Blue, green, red and an unused byte: the alpha bytes play no part.
    window.texture = SDL_CreateTexture(window.renderer, SDL_PIXELFORMAT_RGB888,
                                       SDL_TEXTUREACCESS_STREAMING, pixels.width, pixels.height);
    if (window.texture == nullptr) return false;
    SDL_SetTextureBlendMode(window.texture, SDL_BLENDMODE_NONE);
    window.textureWidth = pixels.width;
    window.textureHeight = pixels.height;
  }
  return SDL_UpdateTexture(window.texture, nullptr, pixels.bits, pixels.bytesPerRow) == 0;
}

void SdlDisplay::Show(Window& window) {
  SDL_ShowWindow(window.window);
  // Black until the first frame.
  SDL_SetRenderDrawColor(window.renderer, 0, 0, 0, 255);
  SDL_RenderClear(window.renderer);
  SDL_RenderPresent(window.renderer);
}

int SdlDisplay::Drain() {
  int count = 0;
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    Handle(event);
    count++;
  }
  return count;
}

void SdlDisplay::Handle(const SDL_Event& event) {
  if (event.type == fWakeEvent.load()) return;  // fWoken says it already
  switch (event.type) {
    case SDL_QUIT:
      // The only word SDL gives of a compositor that went away.
      if (WaylandConnectionLost(fWaylandConnection)) EndForLostDisplay();
      // SIGINT: the close box of every window; a second ends the program.
      if (fInterrupted) EndByInterrupt();
      fInterrupted = true;
      for (const auto& window : fWindows) fHost->PostCloseRequest(window->id);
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
      // A press of one's own takes over from the ghost; a screensaver
      // draws by itself alone.
      if (fOptions.mode == DesktopOptions::Mode::kScreensaver) break;
      if (fGhost != nullptr) {
        if (!down) break;
        fGhost->Release(*fHost, window->id);
        fGhost.reset();
      }
      fButtons = down ? fButtons | bit : fButtons & ~bit;
      PostPointer(*window, down ? B_MOUSE_DOWN : B_MOUSE_UP, event.button.x, event.button.y);
      break;
    }
    case SDL_MOUSEMOTION: {
      Window* window = FindSdl(event.motion.windowID);
      if (window == nullptr || fGhost != nullptr ||
          fOptions.mode == DesktopOptions::Mode::kScreensaver)
        break;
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
      window->shown.clear();
      fHost->PostUpdate(window->id);
      break;
    case SDL_WINDOWEVENT_LEAVE:
      if (fGhost == nullptr && fOptions.mode != DesktopOptions::Mode::kScreensaver)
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
    // now: SDL wakes its event wait through a window of its own, and a
    // wake-up sent to this one would reach nobody.
    if (window->foreign) {
      // The screensaver's window: nothing left to draw on, as when the
      // display goes.
      std::fprintf(stderr, "%s: the window 0x%lx went away\n", program_invocation_short_name,
                   destroyed);
      _exit(1);
    }
    window->destroyed = true;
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
  SDL_GetRendererOutputSize(window.renderer, &outputWidth, &outputHeight);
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
  window.shown.clear();
  fHost->PostUpdate(window.id);
}

void SdlDisplay::HandleKey(const SDL_KeyboardEvent& event) {
  Window* window = FindSdl(event.windowID);
  if (window == nullptr || window->foreign) return;
  switch (ActionForKey(event.keysym.sym, event.keysym.mod, event.repeat != 0)) {
    case KeyAction::kClose:
      fHost->PostCloseRequest(window->id);
      break;
    case KeyAction::kToggleFullscreen:
      ToggleFullscreen(*window);
      break;
    case KeyAction::kNone:
      break;
  }
}

void SdlDisplay::PostLeave(Window& window) {
  // Held, the pointer has been followed out already. Otherwise SDL reports
  // the move that left at the edge (X11), or not at all (Wayland).
  if (!window.Contains(window.lastPointer)) return;
  int x = 0, y = 0, left = 0, top = 0;
  SDL_GetGlobalMouseState(&x, &y);
  SDL_GetWindowPosition(window.window, &left, &top);
  BPoint where = ToFrame(window, x - left, y - top);
  if (window.Contains(where)) {
    // Not known, or covered by another window: just past the nearest edge.
    const float gaps[4] = {where.x, where.y, window.width - where.x, window.height - where.y};
    switch (std::min_element(gaps, gaps + 4) - gaps) {
      case 0:
        where.x = -1;
        break;
      case 1:
        where.y = -1;
        break;
      case 2:
        where.x = static_cast<float>(window.width);
        break;
      default:
        where.y = static_cast<float>(window.height);
        break;
    }
  }
  window.lastPointer = where;
  fHost->PostPointer(window.id, B_MOUSE_MOVED, where, fButtons);
}

void SdlDisplay::HandleEventsUntil(int64_t deadline) {
  for (;;) {
    const int64_t left = deadline - NowNs();
    if (left <= 0) return;
    SDL_Event event;
    const int ms = static_cast<int>((left + 999999) / 1000000);
    if (SDL_WaitEventTimeout(&event, ms)) {
      Handle(event);
      Drain();
    }
  }
}

}  // namespace

std::unique_ptr<Display> CreateDisplay() { return std::make_unique<SdlDisplay>(); }

}  // namespace display
