// The ghost pointer: the whole program over the headless display, the
// ghost flown by the window's pilot as the desktop display asks for it. A
// seed gives the same frames; a ghost session recorded by the kit's
// recorder passes the replay tool's --verify; a minute of it shows what a
// person's minute would: every colour scheme and a ring.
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
