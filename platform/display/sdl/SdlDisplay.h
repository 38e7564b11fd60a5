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
#include "EventWait.h"
#include "FramePacer.h"
#include "FramePlacement.h"
#include "PresentCounter.h"
#include "Presenter.h"
#include "SessionKeys.h"
#include "SessionPlayer.h"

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
  std::unique_ptr<Presenter> presenter;
  int width = 0;  // content, in toolkit pixels
  int height = 0;
  int scale = 1;       // window units per toolkit pixel
  bool vsync = false;  // presents wait for the screen themselves
  unsigned long x11Window = 0;
  bool destroyed = false;  // by another program: nothing to draw on
  bool foreign = false;    // another program's: not ours to destroy
  BPoint lastPointer{-1, -1};
  // Guarded by the display's frame mutex, with `destroyed`: PaceFrame()
  // reads it on the thread that syncs.
  FramePacer pacer;
  // Full screen by hand, where no window manager does it: the window's
  // place before.
  bool coversScreen = false;
  SDL_Rect windowed{0, 0, 0, 0};

  ~Window() { Destroy(); }

  void Destroy() {
    presenter.reset();
    // SDL leaves a window made by another program alone.
    if (window != nullptr) SDL_DestroyWindow(window);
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
  Recording KeptRecording() override;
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
  // The window's presenter, remaking the window where only SDL's renderer
  // can show it; false when not even that can be had.
  bool MakePresenter(const WindowSetup& setup, Window& window, int x, int y, Uint32 flags);
  void Show(Window& window);
  // Handles the SIGINTs and SDL's events that came, and with `read` what
  // the connection has too; the number of them.
  int Drain(bool read = true);
  // SIGINT: the close box of every window, or of the first to open if
  // none is; a second ends the program.
  void Interrupt();
  void Handle(const SDL_Event& event);
  void HandleWindowEvent(const SDL_WindowEvent& event);
  void HandleSystemEvent(const SDL_SysWMmsg& message);
  // SDL's X11 message box: the pressed button, or -1 with the reason.
  int32 ShowX11Alert(const AlertContent& alert, std::string& error);
  void PostPointer(Window& window, uint32 what, int x, int y);
  void PostLeave(Window& window);
  FramePlacement Place(Window& window) const;
  // A point in window units as the frame's pixels.
  BPoint ToFrame(Window& window, int x, int y) const;
  void HandleKey(const SDL_KeyboardEvent& event);
  void HandleDrop(const SDL_DropEvent& event);
  void ToggleFullscreen(Window& window);
  SDL_Window* MakeWindow(const WindowSetup& setup, Window& window, int x, int y, Uint32 flags);

  Host* fHost = nullptr;
  bool fOpen = false;
  bool fWayland = false;
  bool fUnpaced = false;
  bool fRendererNamed = false;  // SDL_RENDER_DRIVER: frames go through SDL's renderer
  bool fOtherRenderer = false;  // one other than software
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
  Uint32 fWindowFlags = 0;  // for every window of ours: on Wayland, no GL
  EventWait fWait;
  DesktopOptions fOptions;
  bool fInterrupted = false;  // a SIGINT came
  bool fCloseOnOpen = false;  // a SIGINT came before any window
  std::unique_ptr<PresentCounter> fPresents;
  // The sessions it plays, and what its keys keep.
  SessionPlayer fPlayer;
  std::unique_ptr<SessionKeeper> fKeeper;
};

}  // namespace display
