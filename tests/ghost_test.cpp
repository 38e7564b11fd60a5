// The ghost pointer: the whole program over the headless display, the
// ghost flown by the window's pilot as the desktop display asks for it. A
// seed gives the same frames; a ghost session recorded by the kit's
// recorder passes the replay tool's --verify; a minute of it shows what a
// person's minute would: every colour scheme and a ring. Over many seeds
// and long runs, it points only inside the window and presses as a hand
// does.
#include "kit/Ghost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "FrameHash.h"
#include "HeadlessDisplay.h"
#include "MyApp.h"
#include "PointerSink.h"
#include "Render.h"
#include "kit/Recorder.h"
#include "support/program_harness.h"
#include "support/run_process.h"
#include "support/text.h"

namespace {

constexpr int kMinute = 60 * 60;  // frames at the desktop's pace

// What a ghost run showed and did, frame by frame.
struct GhostRun {
  std::vector<uint64_t> frameHashes;
  std::set<int32> schemesHeld;  // color_scheme % 3 while a button was held
  int32 presses = 0;
  bool ringFired = false;
};

// Runs the program for `frames` frames with the ghost of `seed` as its
// pointer, then closes the window as the close box does.
class GhostDriver : public headless::Driver {
 public:
  GhostDriver(uint32_t seed, int frames) : fSeed(seed), fFrames(frames) {}

  void WindowOpened(display::Host& host, const display::WindowSetup& setup) override {
    fWindow = setup.id;
    host.PilotGhost(fWindow, fSeed, {});
  }
  void FrameSynced(display::Host& host, display::WindowId,
                   const display::PixelView& pixels) override {
    // The render thread, in its frame: the pointer state is the frame's.
    run.frameHashes.push_back(session::FrameHash(pixels));
    if (mb != 0) run.schemesHeld.insert(color_scheme % 3);
    if (mb > 1) run.ringFired = true;
    run.presses = color_scheme;
    if (static_cast<int>(run.frameHashes.size()) == fFrames) host.PostCloseRequest(fWindow);
  }

  GhostRun run;

 private:
  uint32_t fSeed;
  int fFrames;
  display::WindowId fWindow = -1;
};

GhostRun RunGhost(uint32_t seed, int frames) {
  GhostDriver driver(seed, frames);
  // The program's one rand sequence from where an unseeded one starts, as
  // in a process of its own (the replay tool's).
  std::srand(1);
  RunProgramWith(driver);
  return driver.run;
}

TEST(Ghost, ASeedGivesTheSameFramesAndAnotherSeedOthers) {
  const GhostRun first = RunGhost(7, 900);
  const GhostRun again = RunGhost(7, 900);
  const GhostRun other = RunGhost(8, 900);
  ASSERT_EQ(first.frameHashes.size(), 900u);
  EXPECT_EQ(first.frameHashes, again.frameHashes);
  EXPECT_NE(first.frameHashes, other.frameHashes);
  // It drew something, and not the same thing all along.
  EXPECT_GT(std::set<uint64_t>(first.frameHashes.begin(), first.frameHashes.end()).size(), 300u);
}

TEST(Ghost, AMinutePressesWithEverySchemeAndFiresARing) {
  for (uint32_t seed : {1u, 2u, 3u, 2026u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const GhostRun run = RunGhost(seed, kMinute);
    EXPECT_EQ(run.schemesHeld, (std::set<int32>{0, 1, 2}));
    EXPECT_TRUE(run.ringFired);
    // A person's minute: pauses between strokes, not a press every frame.
    EXPECT_GE(run.presses, 10);
    EXPECT_LE(run.presses, 200);
  }
}

// What the ghost does, checked as it comes: every point inside the
// window's content, a press only with the button up and a release only
// with it down, and the button said with each event as it is after it.
class CheckedSink final : public session::PointerSink {
 public:
  CheckedSink(int32 width, int32 height) : fWidth(width), fHeight(height) {}

  void Pointer(Action action, float x, float y, bool held) override {
    const bool inside = x >= 0 && y >= 0 && x < fWidth && y < fHeight;
    if (!inside && outside++ == 0) firstOutside = BPoint(x, y);
    if (action == Action::kDown) {
      if (fHeld) badPresses++;
      fHeld = true;
      presses++;
    } else if (action == Action::kUp) {
      if (!fHeld) badPresses++;
      fHeld = false;
    }
    if (held != fHeld) badButtons++;
  }
  void Update() override {}

  int64_t presses = 0, outside = 0, badPresses = 0, badButtons = 0;
  BPoint firstOutside;

 private:
  int32 fWidth, fHeight;
  bool fHeld = false;
};

TEST(Ghost, PointsOnlyInsideTheWindowAndPressesAsAHandDoes) {
  // The program's window, one as tall as that is wide, and a small one.
  struct Size {
    int32 width, height;
  };
  constexpr int kFrames = 20 * 60 * 60;  // twenty minutes at the desktop's pace
  for (const Size size : {Size{321, 200}, Size{200, 321}, Size{40, 25}}) {
    for (uint32_t seed = 1; seed <= 24; seed++) {
      SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height) + ", seed " +
                   std::to_string(seed));
      CheckedSink sink(size.width, size.height);
      kit::Ghost ghost(seed, size.width, size.height);
      for (int frame = 0; frame < kFrames; frame++) ghost.NextFrame(sink);
      EXPECT_EQ(sink.outside, 0) << "first at (" << sink.firstOutside.x << ", "
                                 << sink.firstOutside.y << ")";
      EXPECT_EQ(sink.badPresses, 0);
      EXPECT_EQ(sink.badButtons, 0);
      // It kept drawing all along.
      EXPECT_GT(sink.presses, 20 * 10);
    }
  }
}

TEST(Ghost, ARecordedGhostSessionPassesTheReplayCheck) {
  ScratchDirectory scratch;
  const std::string recording = scratch.Path() + "/ghost.txt";
  ASSERT_EQ(kit::Recorder::Start(recording, "ghost_test"), std::nullopt);
  const GhostRun run = RunGhost(11, 1200);
  const ProcessResult replay = RunProcess({SMIRREL_REPLAY, "--verify", recording}, scratch.Path());
  EXPECT_EQ(replay.status, 0) << replay.err;
  const std::string text = ReadWholeFile(recording);
  EXPECT_NE(text.find("down "), std::string::npos);
  EXPECT_NE(text.find("# closed"), std::string::npos);
  EXPECT_EQ(run.frameHashes.size(), 1200u);
}

}  // namespace
