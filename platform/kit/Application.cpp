#include "Application.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

#include "Display.h"
#include "StandardDescriptors.h"
#include "Window.h"
#include "kit/LooperState.h"
#include "kit/MainThread.h"
#include "kit/Pilot.h"
#include "kit/Recorder.h"
#include "kit/RecordingFile.h"
#include "kit/RecordingTee.h"
#include "kit/WindowRegistry.h"

BApplication* be_app = nullptr;

namespace kit {
namespace {

// Quit(): Run() ends once it has seen this and no window is left.
constexpr uint32 kQuitWhenWindowsGone = '_QIT';

// What the display may ask of the toolkit: posting to windows, their
// pilots, the recording.
class Host final : public display::Host {
 public:
  void PostPointer(display::WindowId window, uint32 what, BPoint where, uint32 buttons) override {
    Ask(window, [&](Pilot& pilot) { return pilot.Person(what, where, buttons); });
  }
  void PostCloseRequest(display::WindowId window) override {
    BMessage message(B_QUIT_REQUESTED);
    PostToWindow(window, message);
  }
  void PostUpdate(display::WindowId window) override {
    BMessage message(_UPDATE_);
    PostToWindow(window, message);
  }
  void PilotGhost(display::WindowId window, uint32 seed,
                  const display::PilotRules& rules) override {
    Ask(window, [&](Pilot& pilot) { return pilot.FlyGhost(seed, rules); });
  }
  void PilotSession(display::WindowId window, session::Playback& playback,
                    const display::PilotRules& rules) override {
    Ask(window, [&](Pilot& pilot) { return pilot.FlySession(playback, rules); });
  }
  void PilotPerson(display::WindowId window) override {
    Ask(window, [](Pilot& pilot) { return pilot.Land(); });
  }
  void PilotHold(display::WindowId window) override {
    Ask(window, [](Pilot& pilot) { return pilot.Hold(); });
  }
  void FlushRecording() override { Recorder::FlushFrames(); }
  void CheckSession(display::WindowId window, SessionMoment then) override {
    CheckSessionOf(window, std::move(then));
  }

 private:
  // The window's pilot, while the window cannot go; then what its
  // observer is to hear, with no lock held.
  template <class Request>
  static void Ask(display::WindowId window, Request&& request) {
    Pilot::News news;
    WithPilot(window, [&](Pilot& pilot) { news = request(pilot); });
    news.Tell();
  }
};

struct AppState {
  std::string signature;
  std::unique_ptr<display::Display> display;
  Host host;
  bool quitting = false;  // main thread only
};

AppState* gApp = nullptr;

// The one start of the session recorder: SMIRREL_RECORD=FILE writes the
// session to FILE as a pointer script, and the display may keep every
// session in an output of its own as well. Before the first window, so
// that a refusal comes before any.
void StartRecording(display::Display& display) {
  display::Display::Recording kept = display.KeptRecording();
  const char* record = std::getenv("SMIRREL_RECORD");
  if (record != nullptr && *record != '\0') {
    std::string reason;
    auto file = OpenRecordingFile(record, program_invocation_short_name, reason);
    if (file == nullptr) {
      std::fprintf(stderr, "%s: cannot record the session to %s: %s\n",
                   program_invocation_short_name, record, reason.c_str());
      std::exit(1);
    }
    if (kept.output != nullptr) file = RecordingTee(std::move(file), std::move(kept.output));
    Recorder::Start(std::move(file), program_invocation_short_name);
    return;
  }
  if (kept.output != nullptr) Recorder::Start(std::move(kept.output), kept.program.c_str());
}

}  // namespace

}  // namespace kit

BApplication::BApplication(const char* signature) : BLooper(signature) {
  auto* app = new kit::AppState;
  app->signature = signature ? signature : "";
  // Already done before main(); this keeps that code linked in.
  kit::OpenStandardDescriptors();
  // The display reads the arguments first: a run that ends there opens and
  // writes nothing.
  app->display = display::CreateDisplay();
  std::string error;
  if (!app->display || !app->display->Open(app->host, app->signature.c_str(), error)) {
    std::fprintf(stderr, "%s: cannot open a window: %s\n", program_invocation_short_name,
                 error.empty() ? "no display" : error.c_str());
    std::exit(1);
  }
  kit::StartRecording(*app->display);
  kit::gApp = app;
  kit::SetDisplay(app->display.get());
  display::Display* display = app->display.get();
  fState->onPost = [display] { display->Wake(); };
  be_app = this;
}

BApplication::~BApplication() {
  if (be_app == this) be_app = nullptr;
  // Cleared before the display is deleted, as the callback holds a bare pointer to it.
  fState->onPost = nullptr;
  kit::SetDisplay(nullptr);
  delete kit::gApp;
  kit::gApp = nullptr;
}

thread_id BApplication::Run() {
  kit::AppState& app = *kit::gApp;
  const thread_id self = find_thread(nullptr);
  {
    std::lock_guard<std::mutex> lock(fState->mutex);
    // From here on, Lock() on other threads lets queued messages go first.
    fState->dispatcher = self;
  }
  kit::BeginMainThreadService();
  // Queued, not called, so that ReadyToRun() runs inside the loop with the looper locked.
  PostMessage(B_READY_TO_RUN);
  for (;;) {
    bool busy = kit::ServeMainThreadRequests();
    // Each message comes with the looper's lock taken, which the Unlock() below pairs with.
    while (auto message = fState->TryNextMessageLocked(this)) {
      DispatchMessage(message.get(), this);
      Unlock();
      busy = true;
    }
    if (app.quitting && kit::CountWindows() == 0) break;
    // After any work the loop looks again before it waits, since that work may have queued more.
    if (!busy) app.display->WaitForEvents(-1);
  }
  // Must come before the wait for the window threads: it cancels requests still queued. Otherwise
  // a window thread waiting in RunOnMainThread() and this thread would wait for each other for
  // ever.
  kit::EndMainThreadService();
  for (thread_id thread : kit::TakeWindowThreads()) wait_for_thread(thread, nullptr);
  {
    std::lock_guard<std::mutex> lock(fState->mutex);
    fState->dispatcher = -1;
    // Messages still queued no longer hold back other threads' Lock().
    fState->lockFree.notify_all();
  }
  return self;
}

// Goes through the queue, so that `quitting` is touched on the main thread only. Unlike
// B_QUIT_REQUESTED, this does not ask QuitRequested().
void BApplication::Quit() {
  BMessage message(kit::kQuitWhenWindowsGone);
  PostMessage(&message);
}

void BApplication::ReadyToRun() {}

bool BApplication::QuitRequested() { return true; }

void BApplication::DispatchMessage(BMessage* message, BHandler* target) {
  switch (message->what) {
    case B_READY_TO_RUN:
      ReadyToRun();
      break;
    case B_QUIT_REQUESTED:
      if (QuitRequested()) kit::gApp->quitting = true;
      break;
    case kit::kQuitWhenWindowsGone:
      kit::gApp->quitting = true;
      break;
    default:
      BLooper::DispatchMessage(message, target);
  }
}

const char* BApplication::Signature() const { return kit::gApp->signature.c_str(); }
