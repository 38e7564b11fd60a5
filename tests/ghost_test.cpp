// The ghost pointer: the whole program over the headless display, fed by
// the ghost through the display's Host as the desktop display feeds it.
// A seed gives the same frames; a ghost session recorded by the kit's
// recorder passes the replay tool's --verify; and a minute of it shows what
// a person's minute would: every colour scheme and a ring. Over many seeds
// and long runs, it points only inside the window and presses as a hand
// does.
#include "Ghost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "FrameHash.h"
#include "HeadlessDisplay.h"
#include "MyApp.h"
#include "Render.h"
#include "kit/Recorder.h"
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
  GhostDriver(uint32_t seed, int frames) : fGhost(seed, 321, 200), fFrames(frames) {}

  void WindowOpened(display::Host& host, const display::WindowSetup& setup) override {
    fWindow = setup.id;
    fGhost.NextFrame(host, fWindow);
  }
  void FrameSynced(display::Host& host, display::WindowId,
                   const display::PixelView& pixels) override {
    // The render thread, in its frame: the pointer state is the frame's.
    run.frameHashes.push_back(display::FrameHash(pixels));
    if (mb != 0) run.schemesHeld.insert(color_scheme % 3);
    if (mb > 1) run.ringFired = true;
    run.presses = color_scheme;
    if (static_cast<int>(run.frameHashes.size()) == fFrames) {
      host.PostCloseRequest(fWindow);
      return;
    }
    if (static_cast<int>(run.frameHashes.size()) < fFrames) fGhost.NextFrame(host, fWindow);
  }

  GhostRun run;

 private:
  ghost::Ghost fGhost;
  int fFrames;
  display::WindowId fWindow = -1;
};

GhostRun RunGhost(uint32_t seed, int frames) {
  GhostDriver driver(seed, frames);
  ResetRenderState();
  // The program's one rand sequence from where an unseeded one starts, as
  // in a process of its own (the replay tool's).
  std::srand(1);
  headless::SetDriver(&driver);
  MyApp* app = new MyApp;
  app->Run();
  delete app;
  headless::SetDriver(nullptr);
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

// What the ghost posts, checked as it comes: every point inside the
// window's content, a press only with the button up and a release only
// with it down, and the buttons said with each event as they are after it.
class CheckedHost : public display::Host {
 public:
  CheckedHost(int32 width, int32 height) : fWidth(width), fHeight(height) {}

  void PostPointer(display::WindowId, uint32 what, BPoint where, uint32 buttons) override {
    const bool inside = where.x >= 0 && where.y >= 0 && where.x < fWidth && where.y < fHeight;
    if (!inside && outside++ == 0) firstOutside = where;
    if (what == B_MOUSE_DOWN) {
      if (fHeld) badPresses++;
      fHeld = true;
      presses++;
    } else if (what == B_MOUSE_UP) {
      if (!fHeld) badPresses++;
      fHeld = false;
    }
    if (buttons != (fHeld ? static_cast<uint32>(B_PRIMARY_MOUSE_BUTTON) : 0u)) badButtons++;
  }
  void PostCloseRequest(display::WindowId) override {}
  void PostUpdate(display::WindowId) override {}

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
      CheckedHost host(size.width, size.height);
      ghost::Ghost ghost(seed, size.width, size.height);
      for (int frame = 0; frame < kFrames; frame++) ghost.NextFrame(host, 1);
      EXPECT_EQ(host.outside, 0) << "first at (" << host.firstOutside.x << ", "
                                 << host.firstOutside.y << ")";
      EXPECT_EQ(host.badPresses, 0);
      EXPECT_EQ(host.badButtons, 0);
      // It kept drawing all along.
      EXPECT_GT(host.presses, 20 * 10);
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
