// The web display: a canvas on the page, the browser's pointer and dialogs.
//
// Supports: windows as frames on the page, each a title bar with a close
// box over a canvas of the window's size, shown at the largest whole scale
// that fits the browser's viewport, with square pixels; pointer presses,
// releases and moves of the three usual buttons, captured while a button is
// held, and a move as the pointer leaves; the close box; frames paced to
// the page's animation frames (every 100 ms while the page is hidden);
// alerts as the page's modal dialog, Escape answering as the last button;
// the web browser, as a new tab that cannot reach back into this one. Each
// frame's time, from the paint of the frame before to its hand-over, goes
// to the page (smirrelStats.frameTimes). A session the page was opened with
// (a link or a script file) is played by the window's pilot
// (session/Playback.h) while the page's pointer draws nothing; at its end
// the frames stop on its last one. The page's Watch control lets the ghost
// pointer draw in the first window, as the desktop's --demo does, until a
// press of one's own on the canvas takes over; the recording holds the
// ghost's strokes too, since the frames after the takeover carry what the
// ghost drew. The display reports every pointer event of the page; the
// toolkit's pilot decides which reach the window.
//
// Does not support: placing windows at their frame (the page lays them
// out), moving, resizing or zooming them, window types and flags (every
// window has a title bar and a close box), keyboard input outside alerts,
// cursors, alert icons, and launching any application but the web browser.
//
// The program runs in workers. Every display call arrives on the thread
// that runs BApplication::Run(), a worker too; the page lives on the
// browser's main thread, which must never wait. So the calls the page has
// to make are handed to it (web_display.js, proxied to the main thread,
// each returning as soon as the page has taken its data), and what the page
// has to say comes back through a block of shared memory: a ring of input
// events written only by the page, the number of the last frame it painted
// and the answer to an alert, with a counter that it bumps and wakes after
// each of these. The worker waits on that counter.
#include <emscripten/emscripten.h>
#include <emscripten/threading.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppDefs.h"
#include "ContentSize.h"
#include "Display.h"
#include "Errors.h"
#include "Playback.h"
#include "PointerLeave.h"
#include "Roster.h"
#include "ScriptSource.h"
#include "SessionLink.h"
#include "WebRecording.h"

namespace {

// What the page and this display share; web_display.js has the same layout.
struct alignas(8) Shared {
  static constexpr uint32_t kSlots = 4096;  // a power of two
  static constexpr int32 kNoAnswer = INT32_MIN;
  // kDemo: `what` 1 starts the ghost with the seed in `buttons`, 0 stops it.
  // kStop: the session being played stops where it is.
  enum Kind : int32 { kPointer = 1, kClose = 2, kDemo = 3, kLeave = 4, kStop = 5 };
  struct Event {
    int32 kind;
    int32 window;
    int32 what;
    int32 buttons;
    float x;
    float y;
  };

  std::atomic<uint32_t> signal{0};       // bumped and woken after each news below
  std::atomic<uint32_t> woken{0};        // Wake() since the last wait
  std::atomic<uint32_t> painted{0};      // the last frame on the screen, by the page
  std::atomic<int32> answer{kNoAnswer};  // the pressed button, by the page
  std::atomic<uint32_t> head{0};         // events written, by the page
  std::atomic<uint32_t> tail{0};         // events taken, here
  Event ring[kSlots];
};

// smirrel_web_session_size()'s kinds; web_display.js has the same numbers.
enum SessionKind : int32 { kSessionLink = 1, kSessionFile = 2 };
enum SessionNews : int32 {
  kSessionPlaying = 1,
  kSessionRefused = 2,
  kSessionMismatch = 3,
  kSessionEnded = 4
};

static_assert(sizeof(Shared::Event) == 24);
static_assert(offsetof(Shared, ring) == 24);

}  // namespace

extern "C" {
// web_display.js; each runs on the browser's main thread while the caller
// waits, and returns at once.
// `recordingLimit`: the most bytes of a session the page keeps.
int smirrel_web_attach(Shared* shared, uint32 down, uint32 up, uint32 moved, int32 recordingLimit);
void smirrel_web_open_window(int32 id, const char* title, int32 width, int32 height);
void smirrel_web_close_window(int32 id);
// workMicros: the frame's time before its hand-over, or -1 for an update.
void smirrel_web_present(int32 id, const uint8* bits, int32 width, int32 height, int32 bytesPerRow,
                         uint32_t frame, int32 workMicros);
void smirrel_web_show_alert(const char* title, const char* text, const char* const* buttons,
                            int32 count, int32 type);
int smirrel_web_open_page(const char* address);
// Whether the page keeps the session (only a measurement turns it off).
int smirrel_web_records();
// The session the page was opened with: its size in bytes (-1: none) and
// kind, then its bytes and its name (a file's, or "the link").
int32 smirrel_web_session_size(int32* kind);
void smirrel_web_session_take(char* bytes, char* name, int32 nameRoom);
// What becomes of it: kSessionPlaying, kSessionRefused with the reason,
// kSessionMismatch with the first frame check that failed, kSessionEnded.
void smirrel_web_session_news(int32 news, const char* text);
// A press on the canvas took over from the ghost.
void smirrel_web_demo_taken_over();
}

namespace {

class WebDisplay final : public display::Display, private display::PilotObserver {
 public:
  bool Open(display::Host& host, const char*, std::string& error) override {
    fHost = &host;
    if (!smirrel_web_attach(&fShared, B_MOUSE_DOWN, B_MOUSE_UP, B_MOUSE_MOVED,
                            static_cast<int32>(web::kMaxRecordingBytes))) {
      error = "no page to show it on";
      return false;
    }
    TakeSession();
    return true;
  }

  // Every session drawn in the page is kept, for Share and Save.
  Recording KeptRecording() override {
    if (!smirrel_web_records()) return {};
    return {web::KeepRecordingInMemory(*fHost), "smirrel in a web page"};
  }

  void OpenWindow(const display::WindowSetup& window) override {
    const display::ContentSize size = display::ContentSizeOf(window.frame);
    fSizes[window.id] = size;
    smirrel_web_open_window(window.id, window.title.c_str(), size.width, size.height);
    if (fDemoWindow >= 0) return;
    // The first window: the demo's, and the played session's.
    fDemoWindow = window.id;
    if (fPlayback) {
      display::PilotRules rules;
      rules.personTakesOver = false;
      rules.observer = this;
      fHost->PilotSession(window.id, *fPlayback, rules);
    }
  }

  void CloseWindow(display::WindowId window) override {
    fSizes.erase(window);
    smirrel_web_close_window(window);
  }

  void Present(display::WindowId window, const display::PixelView& pixels,
               bool frameSync) override {
    // A played session has ended: its last frame stays until the page is
    // closed or reloaded, or its close box is pressed.
    if (frameSync && fSessionEnded.load()) WaitUntil([&] { return EventsWaiting(); });
    const uint32_t frame = ++fFrames;
    // performance.now() in this worker: the time since the last frame was
    // painted is what the program took to make this one (the thread hand-over
    // included, the wait for the screen not).
    int32 workMicros = -1;
    if (frameSync && fLastPaintedAt >= 0)
      workMicros = static_cast<int32>(
          std::lround(std::min((emscripten_get_now() - fLastPaintedAt) * 1000.0, 1e9)));
    smirrel_web_present(window, pixels.bits, pixels.width, pixels.height, pixels.bytesPerRow, frame,
                        workMicros);
    // The page has its own copy now; a frame waits for the paint that shows it.
    if (frameSync) {
      WaitUntil([&] { return static_cast<int32>(fShared.painted.load() - frame) >= 0; });
      fLastPaintedAt = emscripten_get_now();
    }
  }

  int32 ShowAlert(const display::AlertContent& alert) override {
    if (alert.buttons.empty()) return B_BAD_VALUE;
    std::vector<const char*> labels;
    for (const std::string& label : alert.buttons) labels.push_back(label.c_str());
    fShared.answer.store(Shared::kNoAnswer);
    smirrel_web_show_alert(alert.title.c_str(), alert.text.c_str(), labels.data(),
                           static_cast<int32>(labels.size()), alert.type);
    WaitUntil([&] { return fShared.answer.load() != Shared::kNoAnswer; });
    return fShared.answer.load();
  }

  status_t Launch(const char* signature, const std::vector<std::string>& args) override {
    if (signature == nullptr || std::strcmp(signature, B_WEB_BROWSER_SIGNATURE) != 0)
      return B_LAUNCH_FAILED_APP_NOT_FOUND;
    // The browser is running already: it only has pages to open.
    for (const std::string& address : args)
      if (!smirrel_web_open_page(address.c_str())) return B_LAUNCH_FAILED;
    return B_OK;
  }

  void WaitForEvents(bigtime_t timeout) override {
    if (HandleEvents()) {
      fShared.woken.store(0);
      return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(timeout);
    for (;;) {
      const uint32_t seen = fShared.signal.load();
      if (fShared.woken.exchange(0) != 0 || HandleEvents()) return;
      double ms = INFINITY;
      if (timeout >= 0) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return;
        ms = std::chrono::duration<double, std::milli>(left).count();
      }
      emscripten_futex_wait(&fShared.signal, seen, ms);
    }
  }

  void Wake() override {
    fShared.woken.store(1);
    fShared.signal.fetch_add(1);
    emscripten_futex_wake(&fShared.signal, INT_MAX);
  }

 private:
  // The session the page holds, if any, read whole before anything is drawn
  // with the script reader and the link decoder, frame checks included; a
  // bad one is refused with their reason and the page draws as usual.
  void TakeSession() {
    int32 kind = 0;
    const int32 size = smirrel_web_session_size(&kind);
    if (size < 0) return;
    std::string bytes(static_cast<size_t>(size), '\0');
    char name[256] = "";
    smirrel_web_session_take(bytes.data(), name, sizeof name);
    std::optional<std::string> refused;
    if (kind == kSessionLink) {
      std::string script;
      refused = session::DecodeSessionLink(bytes, script);
      if (!refused) refused = fSource.Load(std::move(script), name, session::FrameChecks::kRead);
    } else {
      refused = fSource.Load(std::move(bytes), name, session::FrameChecks::kRead);
    }
    if (refused) {
      smirrel_web_session_news(kSessionRefused, refused->c_str());
      return;
    }
    fPlayback.emplace(fSource);
    smirrel_web_session_news(kSessionPlaying, "");
  }

  // What becomes of the played session and of the ghost, from the pilot.
  void SessionMismatch(display::WindowId, const std::string& message) override {
    smirrel_web_session_news(kSessionMismatch, message.c_str());
  }
  // Once: from the pilot at the session's last frame, or at Stop.
  void SessionEnded(display::WindowId) override {
    if (fSessionEnded.exchange(true)) return;
    smirrel_web_session_news(kSessionEnded, "");
  }
  void TakenOver(display::WindowId) override { smirrel_web_demo_taken_over(); }

  // The Watch control: the ghost starts drawing with `seed` until a press
  // takes over, or lets go. A played session has the window to itself.
  void Demo(bool start, uint32_t seed) {
    if (fDemoWindow < 0 || fPlayback) return;
    if (!start) {
      fHost->PilotPerson(fDemoWindow);
      return;
    }
    display::PilotRules rules;
    rules.observer = this;
    fHost->PilotGhost(fDemoWindow, seed, rules);
  }

  bool EventsWaiting() const {
    return fShared.head.load(std::memory_order_acquire) !=
           fShared.tail.load(std::memory_order_relaxed);
  }

  // The Run() thread: every event the page has queued goes to its window.
  bool HandleEvents() {
    bool handled = false;
    uint32_t tail = fShared.tail.load(std::memory_order_relaxed);
    const uint32_t head = fShared.head.load(std::memory_order_acquire);
    for (; tail != head; tail++) {
      const Shared::Event event = fShared.ring[tail % Shared::kSlots];
      fShared.tail.store(tail + 1, std::memory_order_release);
      handled = true;
      switch (event.kind) {
        case Shared::kPointer:
          fHost->PostPointer(event.window, static_cast<uint32>(event.what),
                             BPoint(event.x, event.y), static_cast<uint32>(event.buttons));
          break;
        case Shared::kClose:
          fHost->PostCloseRequest(event.window);
          break;
        case Shared::kDemo:
          Demo(event.what != 0, static_cast<uint32_t>(event.buttons));
          break;
        case Shared::kStop:
          // Stop: the session ends where it is, as at its last frame.
          if (fPlayback && fDemoWindow >= 0 && !fSessionEnded.load()) {
            fHost->PilotHold(fDemoWindow);
            SessionEnded(fDemoWindow);
          }
          break;
        case Shared::kLeave:
          if (auto size = fSizes.find(event.window); size != fSizes.end())
            fHost->PostPointer(event.window, B_MOUSE_MOVED,
                               display::LeavePosition(BPoint(event.x, event.y), size->second.width,
                                                      size->second.height),
                               0);
          break;
        default:
          break;
      }
    }
    return handled;
  }

  template <class Done>
  void WaitUntil(Done done) {
    for (;;) {
      const uint32_t seen = fShared.signal.load();
      if (done()) return;
      emscripten_futex_wait(&fShared.signal, seen, INFINITY);
    }
  }

  display::Host* fHost = nullptr;
  std::map<display::WindowId, display::ContentSize> fSizes;  // of the open windows
  Shared fShared;
  uint32_t fFrames = 0;
  double fLastPaintedAt = -1;  // ms, emscripten_get_now()
  // The session the page was opened with, and its playback once it is read.
  session::ScriptSource fSource;
  std::optional<session::Playback> fPlayback;
  std::atomic<bool> fSessionEnded{false};  // told on the render thread
  // The window the Watch control's ghost draws in and the session plays in:
  // the first one.
  display::WindowId fDemoWindow = -1;
};

}  // namespace

std::unique_ptr<display::Display> display::CreateDisplay() {
  return std::make_unique<WebDisplay>();
}
