// The inside of the desktop display (SdlDisplay.cpp): its windows and the
// display itself, whose start-up, windows and presenting are in
// SdlDisplay.cpp, its event handling in SdlEvents.cpp and its alerts in
// SdlAlerts.cpp.
#pragma once

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Arguments.h"
#include "Display.h"
#include "FramePacer.h"
#include "FramePlacement.h"
#include "Ghost.h"
#include "PresentCounter.h"

namespace display {

inline int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

inline  // The variable's value, or null when it is unset or empty.
    const char*
    EnvValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

inline std::string OneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

struct Window {
  WindowId id = 0;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int textureWidth = 0;
  int textureHeight = 0;
  int width = 0;  // content, in toolkit pixels
  int height = 0;
  int scale = 1;       // window units per toolkit pixel
  bool vsync = false;  // presents wait for the screen themselves
  unsigned long x11Window = 0;
  bool destroyed = false;  // by another program: nothing to draw on
  bool foreign = false;    // another program's: not ours to destroy
  // Beside a foreign window: SDL wakes its event wait with a message to its
  // newest window, and one sent to another program's goes to that program.
  SDL_Window* wakeTarget = nullptr;
  BPoint lastPointer{-1, -1};
  // Guarded by the display's frame mutex, with `destroyed`: PaceFrame()
  // reads them on the thread that syncs.
  FramePacer pacer;
  bool paced = false;           // the next synced Present() has had its slot
  bool frameUnchanged = false;  // and shows what the screen shows already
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
  bool PaceFrame(WindowId window, bool unchanged, FrameSlot& slot) override;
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
  // SIGINT: the close box of every window; of the first to open, if none
  // is open yet.
  void Interrupted();
  // SIGINT comes as an event of `type` from now on (SdlEvents.cpp);
  // StopInterruptEvents() before SDL goes.
  static void StartInterruptEvents(Uint32 type);
  static void StopInterruptEvents();
  // SDL's X11 message box: the pressed button, or -1 with the reason.
  int32 ShowX11Alert(const AlertContent& alert, std::string& error);
  void PostPointer(Window& window, uint32 what, int x, int y);
  void PostLeave(Window& window);
  // Keeps handling events until `deadline` (NowNs).
  void HandleEventsUntil(int64_t deadline);
  FramePlacement Place(Window& window) const;
  // A point in window units as the frame's pixels.
  BPoint ToFrame(Window& window, int x, int y) const;
  void HandleKey(const SDL_KeyboardEvent& event);
  void ToggleFullscreen(Window& window);
  SDL_Window* MakeWindow(const WindowSetup& setup, Window& window, int x, int y, Uint32 flags);

  Host* fHost = nullptr;
  bool fOpen = false;
  bool fWayland = false;
  bool fUnpaced = false;
  bool fOtherRenderer = false;  // the user named a renderer other than software
  uint32 fButtons = 0;          // held, as of the last event handled
  std::vector<std::unique_ptr<Window>> fWindows;
  // Guards what PaceFrame() reads: which windows there are (changed on the
  // main thread only, which reads them without it) and their pacing.
  std::mutex fFrameMutex;
  // Closed windows that SDL's Wayland code may still refer to, hidden:
  // libdecor may deliver events for a window after SDL destroyed it, and
  // SDL then calls through a null pointer. They go when the display does.
  std::vector<std::unique_ptr<Window>> fClosed;
  void* fWaylandConnection = nullptr;
  void* fX11Connection = nullptr;
  std::atomic<Uint32> fWakeEvent{0};
  Uint32 fInterruptEvent = 0;
  std::atomic<bool> fWoken{false};
  DesktopOptions fOptions;
  std::unique_ptr<ghost::Ghost> fGhost;  // draws in the first window
  std::atomic<bool> fGhostDraws{false};  // fGhost is there: it moves at every frame
  bool fInterrupted = false;             // a SIGINT came
  bool fCloseOnOpen = false;             // a SIGINT came before any window
  std::unique_ptr<PresentCounter> fPresents;
};

}  // namespace display
