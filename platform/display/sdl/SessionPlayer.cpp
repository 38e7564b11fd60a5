#include "SessionPlayer.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "Arguments.h"
#include "SessionLink.h"

namespace display {

// One session in one window: its source, read whole, and its passes. Its
// mutex is held while a pass starts, by the main thread or by the thread
// that heard of the last pass's end, so that a flight that has been
// replaced never starts again over the one that replaced it. Recursive: a
// pass whose source can no longer be read ends at its start, and the pilot
// says so on the thread that starts it.
class SessionPlayer::Flight final : public PilotObserver {
 public:
  Flight() : fSource(program_invocation_short_name) {}

  session::ScriptSource& Source() { return fSource; }

  void Fly(Host& host, WindowId window, bool loop, bool personTakesOver) {
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    fHost = &host;
    fWindow = window;
    // A session of no frames would end as it starts, and start again.
    fLoop = loop && fSource.TotalFrames() > 0;
    fRules.personTakesOver = personTakesOver;
    fRules.observer = this;
    Play();
  }

  // Main thread: another flight takes the window.
  void Retire() {
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    fDone = true;
  }

 private:
  // With the mutex held: the next pass, from the session's start.
  void Play() {
    session::Playback& pass = fPasses[fPassCount % 2].emplace(fSource);
    fPassCount++;
    fStarting = true;
    fHost->PilotSession(fWindow, pass, fRules);
    fStarting = false;
  }

  void TakenOver(WindowId) override {
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    fDone = true;
  }

  void SessionMismatch(WindowId, const std::string& message) override {
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    // Only the first pass starts from a fresh window.
    if (fPassCount == 1 && !fDone) std::fprintf(stderr, "%s\n", message.c_str());
  }

  void SessionEnded(WindowId) override {
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    if (fDone) return;
    // The pass has been let go by the pilot: it may be read now.
    const session::Playback& pass = *fPasses[(fPassCount - 1) % 2];
    if (pass.ReadError()) {
      std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, pass.ReadError()->c_str());
      fDone = true;
      return;
    }
    if (!fLoop || fStarting) {
      fDone = true;
      return;
    }
    Play();
  }

  std::recursive_mutex fMutex;  // guards everything below
  session::ScriptSource fSource;
  Host* fHost = nullptr;
  WindowId fWindow = 0;
  bool fLoop = false;
  PilotRules fRules;
  // The pass that plays and the one before, which the pilot let go of
  // when this one started.
  std::optional<session::Playback> fPasses[2];
  int64_t fPassCount = 0;
  bool fStarting = false;
  bool fDone = false;  // replaced, taken over or ended for good
};

namespace {

// A recording whose last line was cut plays without it, and says so.
void Note(const session::ScriptSource& source) {
  if (source.Notice())
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, source.Notice()->c_str());
}

}  // namespace

SessionPlayer::SessionPlayer() = default;
SessionPlayer::~SessionPlayer() = default;

std::optional<std::string> SessionPlayer::Open(const std::string& given) {
  auto flight = std::make_unique<Flight>();
  if (session::IsSessionLink(given)) {
    if (auto error = flight->Source().OpenLink(given, session::FrameChecks::kRead)) return error;
  } else {
    // A file named on the command line is where the program started, not
    // where main() has gone since; its name stays as given. The main thread
    // alone runs yet.
    char* now = getcwd(nullptr, 0);
    const char* start = StartDirectory();
    const bool moved = now != nullptr && start != nullptr && !given.empty() && given[0] != '/' &&
                       chdir(start) == 0;
    auto error = flight->Source().Open(given, session::FrameChecks::kRead);
    if (moved && chdir(now) != 0) error = "cannot go back to " + std::string(now);
    std::free(now);
    if (error) return error;
  }
  Note(flight->Source());
  fGiven = std::move(flight);
  return std::nullopt;
}

void SessionPlayer::Fly(Host& host, WindowId window, bool loop, bool personTakesOver) {
  if (fGiven == nullptr) return;
  Start(std::move(fGiven), host, window, loop, personTakesOver);
}

void SessionPlayer::PlayDropped(Host& host, WindowId window, const std::string& path) {
  auto flight = std::make_unique<Flight>();
  // It plays over what the window shows, not in a fresh one: its frames
  // are not the session's own, and its frame checks are not compared.
  if (auto error = flight->Source().Open(path, session::FrameChecks::kSkip)) {
    std::fprintf(stderr, "%s\n", error->c_str());
    return;
  }
  Note(flight->Source());
  Start(std::move(flight), host, window, false, true);
}

void SessionPlayer::Start(std::unique_ptr<Flight> flight, Host& host, WindowId window, bool loop,
                          bool personTakesOver) {
  for (const auto& flown : fFlights) flown->Retire();
  fFlights.push_back(std::move(flight));
  fFlights.back()->Fly(host, window, loop, personTakesOver);
}

}  // namespace display
