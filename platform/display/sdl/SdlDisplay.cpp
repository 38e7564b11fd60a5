// The desktop display: real windows on X11 or Wayland, through SDL2.
//
// Supports: fixed-size windows with a title bar and a close box (or none,
// for B_BORDERED_WINDOW), placed at their frame; the desktop's integer scale
// with square pixels; pointer presses, releases and moves of the three usual
// buttons, captured while a button is held, and a move as the pointer
// leaves; the close box, and SIGINT or SIGTERM as the close box of every
// window; exposes as updates; frames paced to the display's refresh; alerts
// as the desktop's message boxes; the web browser through xdg-open.
//
// Does not support: resizing or zooming (every window keeps its frame's
// size), B_NOT_MOVABLE, B_NOT_CLOSABLE and B_NOT_MINIMIZABLE, keyboard
// input, cursors, fractional scales, alert icons beyond SDL's three kinds,
// and launching any application but the web browser.
//
// Settings, read once at start:
//   SDL_RENDER_DRIVER  SDL's software renderer unless this names another;
//                      any other waits for vsync instead of pacing.
//   GDK_SCALE          integer scale on X11; else Xft.dpi / 96, rounded
//                      down. On Wayland the compositor's scale applies.
//   SMIRREL_UNPACED=1  frames go to the screen as fast as they come.
#include <SDL.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "AppDefs.h"
#include "Display.h"
#include "FramePacer.h"
#include "X11Desktop.h"

namespace display {
namespace {

constexpr char kWebBrowserSignature[] = "application/x-vnd.Be-NPOS";
constexpr char kWebBrowserProgram[] = "xdg-open";
constexpr int kMaxScale = 8;
constexpr int kFallbackRefreshHz = 60;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool EnvSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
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
  if (name.empty()) name = "smirrel";
  return name;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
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

bool EnvNonEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// A desktop or nothing: SDL would otherwise settle for its offscreen
// driver, and show nobody anything. SDL_VIDEODRIVER still picks any.
bool InitVideo(std::string& error) {
  if (EnvNonEmpty("SDL_VIDEODRIVER")) {
    if (SDL_Init(SDL_INIT_VIDEO) == 0) return true;
    error = OneLine(std::string("SDL cannot start its video driver (") + SDL_GetError() + ")");
    return false;
  }
  // SDL's own order: X11 first, where both are there.
  std::vector<std::pair<const char*, const char*>> drivers;
  if (EnvNonEmpty("DISPLAY")) drivers.push_back({"x11", "DISPLAY"});
  if (EnvNonEmpty("WAYLAND_DISPLAY")) drivers.push_back({"wayland", "WAYLAND_DISPLAY"});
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
  BPoint lastPointer{-1, -1};
  FramePacer pacer;

  ~Window() {
    if (texture != nullptr) SDL_DestroyTexture(texture);
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    if (window != nullptr) SDL_DestroyWindow(window);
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
  void PostPointer(Window& window, uint32 what, int x, int y);
  void PostLeave(Window& window);
  // Keeps handling events until `deadline` (NowNs).
  void HandleEventsUntil(int64_t deadline);

  Host* fHost = nullptr;
  bool fOpen = false;
  bool fUnpaced = false;
  bool fSoftware = true;
  uint32 fButtons = 0;  // held, as of the last event handled
  std::vector<std::unique_ptr<Window>> fWindows;
  std::atomic<Uint32> fWakeEvent{0};
  std::atomic<bool> fWoken{false};
};

SdlDisplay::~SdlDisplay() {
  fWakeEvent = 0;
  fWindows.clear();
  if (fOpen) SDL_Quit();
}

bool SdlDisplay::Open(Host& host, const char* signature, std::string& error) {
  fHost = &host;
  const std::string name = AppName(signature);
  // The window class (X11) or app id (Wayland): "smirrel", as the desktop
  // entry's StartupWMClass says. Set before threads exist.
  setenv("SDL_VIDEO_X11_WMCLASS", Lower(name).c_str(), 0);
  setenv("SDL_VIDEO_WAYLAND_WMCLASS", Lower(name).c_str(), 0);
  SDL_SetHint(SDL_HINT_APP_NAME, name.c_str());
  // The software renderer straight into the window (XShm on X11), not
  // through a GL texture: a fifth of the start-up time, a tenth of the memory.
  SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_DEFAULT);
  SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "1");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");

  if (!InitVideo(error)) return false;
  fOpen = true;
  const Uint32 wake = SDL_RegisterEvents(1);
  if (wake == static_cast<Uint32>(-1)) {
    error = "SDL has no event number left for waking the loop";
    return false;
  }
  fWakeEvent = wake;
  SDL_StopTextInput();
  for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP, SDL_TEXTEDITING, SDL_TEXTINPUT, SDL_KEYMAPCHANGED,
                      SDL_MOUSEWHEEL, SDL_FINGERDOWN, SDL_FINGERUP, SDL_FINGERMOTION})
    SDL_EventState(type, SDL_IGNORE);

  fUnpaced = EnvSet("SMIRREL_UNPACED");
  const char* driver = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  fSoftware = driver == nullptr || SDL_strcasecmp(driver, "software") == 0;
  return true;
}

void SdlDisplay::OpenWindow(const WindowSetup& setup) {
  auto window = std::make_unique<Window>();
  window->id = setup.id;
  window->width = std::clamp(setup.frame.IntegerWidth() + 1, 1, 16384);
  window->height = std::clamp(setup.frame.IntegerHeight() + 1, 1, 16384);
  const int x = static_cast<int>(setup.frame.left);
  const int y = static_cast<int>(setup.frame.top);
  const bool bordered = setup.type == B_BORDERED_WINDOW;
  Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
  if (bordered) flags |= SDL_WINDOW_BORDERLESS;

  const SDL_Point at{x, y};
  const int display = std::max(0, SDL_GetPointDisplayIndex(&at));
  window->scale = DesktopScale(display, window->width, window->height);
  const int scale = window->scale;

  // Hidden until it has its decorations.
  window->window = SDL_CreateWindow(setup.title.c_str(), x * scale, y * scale,
                                    window->width * scale, window->height * scale, flags);
  if (window->window != nullptr) {
    if (!bordered) FixedSizeDecorations(window->window);

    // SDL's software renderer would fake vsync with a sleep that handles no
    // events: pacing does that better.
    const bool vsync = !fSoftware && !fUnpaced;
    window->renderer =
        SDL_CreateRenderer(window->window, -1, vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
    if (window->renderer == nullptr)
      window->renderer = SDL_CreateRenderer(window->window, -1, SDL_RENDERER_SOFTWARE);
    // The software renderer lists vsync among its flags whether asked or not.
    SDL_RendererInfo info;
    if (vsync && window->renderer != nullptr && SDL_GetRendererInfo(window->renderer, &info) == 0)
      window->vsync = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0 &&
                      (info.flags & SDL_RENDERER_SOFTWARE) == 0;
  }
  if (window->renderer == nullptr) {
    std::fprintf(stderr, "smirrel: cannot show the window \"%s\": %s\n", setup.title.c_str(),
                 OneLine(SDL_GetError()).c_str());
    // Nobody could close a window that never shows: close it now.
    fHost->PostCloseRequest(setup.id);
    return;
  }
  SetRefresh(*window);
  Show(*window);
  fWindows.push_back(std::move(window));
}

void SdlDisplay::CloseWindow(WindowId id) {
  auto it = std::find_if(fWindows.begin(), fWindows.end(),
                         [id](const std::unique_ptr<Window>& w) { return w->id == id; });
  if (it != fWindows.end()) fWindows.erase(it);
}

void SdlDisplay::Present(WindowId id, const PixelView& pixels, bool frameSync) {
  Window* window = Find(id);
  if (window == nullptr || pixels.bits == nullptr) return;
  if (frameSync && !fUnpaced) HandleEventsUntil(window->pacer.NextPresent(NowNs()));
  if (!Upload(*window, pixels)) return;
  int outputWidth = 0, outputHeight = 0;
  SDL_GetRendererOutputSize(window->renderer, &outputWidth, &outputHeight);
  // Whole multiples only, so every pixel stays a square of the same size.
  const int factor =
      std::max(1, std::min(outputWidth / window->width, outputHeight / window->height));
  const SDL_Rect from{0, 0, std::min(pixels.width, window->width),
                      std::min(pixels.height, window->height)};
  const SDL_Rect to{0, 0, from.w * factor, from.h * factor};
  SDL_SetRenderDrawColor(window->renderer, 0, 0, 0, 255);
  SDL_RenderClear(window->renderer);
  SDL_RenderCopy(window->renderer, window->texture, &from, &to);
  SDL_RenderPresent(window->renderer);
}

int32 SdlDisplay::ShowAlert(const AlertContent& alert) {
  if (alert.buttons.empty()) return B_BAD_VALUE;
  std::vector<SDL_MessageBoxButtonData> buttons;
  for (size_t i = 0; i < alert.buttons.size(); i++)
    buttons.push_back({0, static_cast<int>(i), alert.buttons[i].c_str()});
  // Return and Escape both press the last button, the alert's default.
  buttons.back().flags =
      SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
  SDL_MessageBoxData box{};
  box.flags = MessageBoxKind(alert.type) | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
  box.window = fWindows.empty() ? nullptr : fWindows.front()->window;
  box.title = alert.title.c_str();
  box.message = alert.text.c_str();
  box.numbuttons = static_cast<int>(buttons.size());
  box.buttons = buttons.data();
  int pressed = -1;
  if (SDL_ShowMessageBox(&box, &pressed) != 0) {
    std::fprintf(stderr, "smirrel: cannot show the alert \"%s\": %s\n", alert.title.c_str(),
                 OneLine(SDL_GetError()).c_str());
    return B_ERROR;
  }
  // Closed from its title bar: as Escape.
  if (pressed < 0 || pressed >= box.numbuttons) pressed = box.numbuttons - 1;
  return pressed;
}

status_t SdlDisplay::Launch(const char* signature, const std::vector<std::string>& args) {
  if (signature == nullptr || std::strcmp(signature, kWebBrowserSignature) != 0)
    return B_LAUNCH_FAILED_APP_NOT_FOUND;
  std::vector<std::string> words{kWebBrowserProgram};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  // The child starts with no blocked or ignored signals, in a process group
  // of its own so that a Ctrl+C meant for us leaves the browser alone.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  pid_t child = 0;
  const int result = posix_spawnp(&child, kWebBrowserProgram, nullptr, &attributes, argv.data(),
                                  environ);
  posix_spawnattr_destroy(&attributes);
  if (result != 0) return B_LAUNCH_FAILED;

  // Nobody waits for it, but it must not stay behind as a zombie.
  try {
    std::thread([child] {
      while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread: the child is reaped when we end.
  }
  return B_OK;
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
    if (SDL_GetWindowID(window->window) == sdlId) return window.get();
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
      // SIGINT or SIGTERM: the close box of every window.
      for (const auto& window : fWindows) fHost->PostCloseRequest(window->id);
      break;
    case SDL_WINDOWEVENT:
      HandleWindowEvent(event.window);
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

void SdlDisplay::PostPointer(Window& window, uint32 what, int x, int y) {
  const float scale = static_cast<float>(window.scale);
  window.lastPointer = BPoint(static_cast<float>(x) / scale, static_cast<float>(y) / scale);
  fHost->PostPointer(window.id, what, window.lastPointer, fButtons);
}

void SdlDisplay::PostLeave(Window& window) {
  // Held, the pointer has been followed out already. Otherwise SDL reports
  // the move that left at the edge (X11), or not at all (Wayland).
  if (!window.Contains(window.lastPointer)) return;
  int x = 0, y = 0, left = 0, top = 0;
  SDL_GetGlobalMouseState(&x, &y);
  SDL_GetWindowPosition(window.window, &left, &top);
  const float scale = static_cast<float>(window.scale);
  BPoint where(static_cast<float>(x - left) / scale, static_cast<float>(y - top) / scale);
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
