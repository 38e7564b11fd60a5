// The window's pointer pilot, with the whole program over the headless
// display: the ghost and a played session reach the window, the person's
// pointer does only when the takeover rule lets it, and the observer hears
// of each turn. What reached the window is read off the kit's recorder,
// which writes every pointer event the window dispatches.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AppDefs.h"
#include "HeadlessDisplay.h"
#include "Playback.h"
#include "ScriptSource.h"
#include "kit/Recorder.h"
#include "support/program_harness.h"
#include "support/test_app.h"
#include "support/text.h"

namespace {

// The recorder's lines, kept here.
class Lines final : public display::RecordingOutput {
 public:
  bool Append(std::string_view lines) override {
    std::lock_guard<std::mutex> lock(fMutex);
    fText.append(lines);
    return true;
  }
  void Finish() override {}
  std::string Text() {
    std::lock_guard<std::mutex> lock(fMutex);
    return fText;
  }

 private:
  std::mutex fMutex;
  std::string fText;
};

struct PersonEvent {
  int afterFrame;  // posted as this frame is shown
  uint32 what;
  float x, y;
};

struct Flight {
  enum class Pilot { kGhost, kSession } pilot;
  bool personTakesOver;
  std::string script;  // kSession's
  std::vector<PersonEvent> person;
  int frames;  // shown before the window closes
};

// What a run showed: the pointer events the window handled, in order,
// with the frames between them as "frames N", and what the observer heard.
struct Seen {
  std::vector<std::string> events;
  std::vector<std::string> news;
};

class PilotDriver final : public headless::Driver, private display::PilotObserver {
 public:
  explicit PilotDriver(const Flight& flight) : fFlight(flight) {}

  void WindowOpened(display::Host& host, const display::WindowSetup& setup) override {
    fWindow = setup.id;
    display::PilotRules rules;
    rules.personTakesOver = fFlight.personTakesOver;
    rules.observer = this;
    if (fFlight.pilot == Flight::Pilot::kGhost) {
      host.PilotGhost(fWindow, 4, rules);
      return;
    }
    ASSERT_EQ(fSource.Load(fFlight.script, "s", session::FrameChecks::kRead), std::nullopt);
    fPlayback = std::make_unique<session::Playback>(fSource);
    host.PilotSession(fWindow, *fPlayback, rules);
  }

  void FrameSynced(display::Host& host, display::WindowId, const display::PixelView&) override {
    const int frame = ++fFrames;
    for (const PersonEvent& event : fFlight.person)
      if (event.afterFrame == frame)
        host.PostPointer(fWindow, event.what, BPoint(event.x, event.y),
                         event.what == B_MOUSE_UP ? 0u : uint32{B_PRIMARY_MOUSE_BUTTON});
    if (frame == fFlight.frames) host.PostCloseRequest(fWindow);
  }

  std::vector<std::string> News() {
    std::lock_guard<std::mutex> lock(fMutex);
    return fNews;
  }

 private:
  void Hear(const std::string& what) {
    std::lock_guard<std::mutex> lock(fMutex);
    fNews.push_back(what + " after frame " + std::to_string(fFrames));
  }
  void TakenOver(display::WindowId) override { Hear("taken over"); }
  void SessionMismatch(display::WindowId, const std::string&) override { Hear("mismatch"); }
  void SessionEnded(display::WindowId) override { Hear("ended"); }

  const Flight& fFlight;
  display::WindowId fWindow = -1;
  int fFrames = 0;
  session::ScriptSource fSource;
  std::unique_ptr<session::Playback> fPlayback;
  std::mutex fMutex;
  std::vector<std::string> fNews;
};

// Flies `flight` with the frames handed over on `path`: the pilot steps
// where the window syncs them, whatever the display does with them.
Seen Fly(const Flight& flight, headless::FramePath path = headless::FramePath::kDrawingThread) {
  auto lines = std::make_unique<Lines>();
  Lines* kept = lines.get();
  kit::Recorder::Start(std::move(lines), "pilot_test");
  PilotDriver driver(flight);
  std::srand(1);
  RunProgramWith(driver, path);
  Seen seen;
  for (const std::string& line : ::Lines(kept->Text()))
    if (!line.empty() && line[0] != '#') seen.events.push_back(line);
  seen.news = driver.News();
  return seen;
}

// Whether every press before `line` of the events was released before it.
bool ReleasedBefore(const std::vector<std::string>& events, const std::string& line) {
  int held = 0;
  for (const std::string& event : events) {
    if (event == line) return held == 0;
    if (event.rfind("down ", 0) == 0) held++;
    if (event.rfind("up ", 0) == 0) held = 0;
  }
  return false;
}

bool Has(const std::vector<std::string>& events, const std::string& line) {
  return std::find(events.begin(), events.end(), line) != events.end();
}

const std::string kSession = "down 10 10\nframes 5\nmove 20 20\nframes 5\nup\nframes 3\n";

TEST(Pilot, APressOfThePersonsOwnTakesOverFromTheGhost) {
  const Seen seen = Fly({Flight::Pilot::kGhost,
                         true,
                         "",
                         {{5, B_MOUSE_MOVED, 50, 50},
                          {300, B_MOUSE_DOWN, 100, 100},
                          {301, B_MOUSE_MOVED, 101, 101},
                          {302, B_MOUSE_UP, 101, 101}},
                         320});
  // The ghost drew before, the person's move while it did reached nothing.
  EXPECT_TRUE(Has(seen.events, "down 100 100"));
  EXPECT_FALSE(Has(seen.events, "move 50 50"));
  // The ghost let go of its button first, and nothing of it came after.
  EXPECT_TRUE(ReleasedBefore(seen.events, "down 100 100"));
  const auto press = std::find(seen.events.begin(), seen.events.end(), "down 100 100");
  std::vector<std::string> after(press, seen.events.end());
  after.erase(std::remove_if(after.begin(), after.end(),
                             [](const std::string& e) { return e.rfind("frames ", 0) == 0; }),
              after.end());
  EXPECT_EQ(after, (std::vector<std::string>{"down 100 100", "move 101 101", "up 101 101"}));
  EXPECT_EQ(seen.news, (std::vector<std::string>{"taken over after frame 300"}));
}

TEST(Pilot, AScreensaversGhostIsNeverTakenOver) {
  const Seen seen = Fly({Flight::Pilot::kGhost, false, "", {{200, B_MOUSE_DOWN, 100, 100}}, 240});
  EXPECT_FALSE(Has(seen.events, "down 100 100"));
  EXPECT_TRUE(seen.news.empty());
}

TEST(Pilot, ASessionPlaysFrameForFrameAndTheRulesSayWhoComesAfter) {
  struct Case {
    const char* name;
    bool personTakesOver;
    std::vector<PersonEvent> person;
    std::vector<std::string> events;
    std::vector<std::string> news;
  } const cases[] = {
      {"the person waits for the end, and then some",
       false,
       {{2, B_MOUSE_DOWN, 100, 100}, {20, B_MOUSE_DOWN, 100, 100}},
       {"down 10 10", "frames 5", "move 20 20", "frames 5", "up 20 20", "frames 15"},
       {"ended after frame 13"}},
      {"the person takes over, the session lets go",
       true,
       {{7, B_MOUSE_DOWN, 100, 100}},
       {"down 10 10", "frames 5", "move 20 20", "frames 2", "up 20 20", "down 100 100",
        "frames 18"},
       {"taken over after frame 7"}},
      {"the person has the pointer at the end",
       true,
       {{20, B_MOUSE_DOWN, 100, 100}},
       {"down 10 10", "frames 5", "move 20 20", "frames 5", "up 20 20", "frames 10", "down 100 100",
        "frames 5"},
       {"ended after frame 13"}},
  };
  for (const headless::FramePath path :
       {headless::FramePath::kDrawingThread, headless::FramePath::kMainThread}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::PrintToString(path) + ": " + c.name);
      const Seen seen =
          Fly({Flight::Pilot::kSession, c.personTakesOver, kSession, c.person, 25}, path);
      EXPECT_EQ(seen.events, c.events);
      EXPECT_EQ(seen.news, c.news);
    }
  }
}

// More events than one batch between two frames all come before them, and
// a frame check that fails is told once.
TEST(Pilot, ALongBatchComesBeforeItsFramesAndAMismatchIsTold) {
  std::string script = "frames 2\n";
  for (int i = 0; i < 3 * session::Playback::kEventsPerBatch; i++)
    script += "move " + std::to_string(i % 300) + " 7\n";
  script += "frames 4\n# shown 0000000000000001\nframes 1\n# shown 0000000000000002\n";
  const Seen seen = Fly({Flight::Pilot::kSession, false, script, {}, 10});
  ASSERT_EQ(seen.events.size(), 2u + 3 * session::Playback::kEventsPerBatch);
  EXPECT_EQ(seen.events.front(), "frames 2");
  EXPECT_EQ(seen.events[3 * session::Playback::kEventsPerBatch], "move 167 7");
  EXPECT_EQ(seen.events[3 * session::Playback::kEventsPerBatch + 1], "frames 8");
  EXPECT_EQ(seen.news, (std::vector<std::string>{"mismatch after frame 6", "ended after frame 7"}));
}

}  // namespace
