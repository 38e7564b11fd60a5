// The session files of every format version kept in tests/golden: each
// build must read them and play them to the frames the build that made
// them gave (their number and the last one's hash, in
// tests/golden/sessions.txt), through the window's pilot as the desktop
// and the page play them, and the replay tool must verify those that hold
// frame checks. A session saved today plays the same in every later
// release.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "FrameHash.h"
#include "Playback.h"
#include "ScriptSource.h"
#include "support/files.h"
#include "support/program_harness.h"
#include "support/run_process.h"

namespace {

const std::string kGolden = SMIRREL_SOURCE_DIR "/tests/golden/";

struct Golden {
  std::string file;  // under tests/golden
  int64_t frames;
  uint64_t lastHash;
  int64_t checks;  // frame checks it holds
};

std::vector<Golden> Manifest() {
  std::vector<Golden> golden;
  std::istringstream lines(ReadWholeFile(kGolden + "sessions.txt"));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Golden entry;
    std::string hash;
    fields >> entry.file >> entry.frames >> hash >> entry.checks;
    entry.lastHash = std::stoull(hash, nullptr, 16);
    golden.push_back(entry);
  }
  return golden;
}

// Plays the session in the program's window over the headless display
// and keeps the hash of each frame shown.
class GoldenDriver final : public headless::Driver, private display::PilotObserver {
 public:
  explicit GoldenDriver(session::ScriptSource& source) : fPlayback(source) {}

  void WindowOpened(display::Host& host, const display::WindowSetup& setup) override {
    fWindow = setup.id;
    display::PilotRules rules;
    rules.personTakesOver = false;
    rules.observer = this;
    host.PilotSession(fWindow, fPlayback, rules);
    // A session of no frames ends as it starts.
    if (fPlayback.TotalFrames() == 0) host.PostCloseRequest(fWindow);
  }
  void FrameSynced(display::Host& host, display::WindowId,
                   const display::PixelView& pixels) override {
    hashes.push_back(session::FrameHash(pixels));
    if (static_cast<int64_t>(hashes.size()) == fPlayback.TotalFrames())
      host.PostCloseRequest(fWindow);
  }
  void SessionMismatch(display::WindowId, const std::string& message) override {
    std::lock_guard<std::mutex> lock(fMutex);
    mismatch = message;
  }

  std::vector<uint64_t> hashes;  // the render thread's, read after the run
  std::string mismatch;
  const session::Playback& Played() const { return fPlayback; }

 private:
  session::Playback fPlayback;
  display::WindowId fWindow = -1;
  std::mutex fMutex;
};

TEST(Golden, EverySessionOfEveryVersionPlaysToItsFrames) {
  const std::vector<Golden> golden = Manifest();
  ASSERT_FALSE(golden.empty());
  for (const Golden& entry : golden) {
    SCOPED_TRACE(entry.file);
    session::ScriptSource source;
    ASSERT_EQ(source.Open(kGolden + entry.file, session::FrameChecks::kRead), std::nullopt);
    EXPECT_EQ(source.TotalFrames(), entry.frames);
    EXPECT_EQ(source.Checks(), entry.checks);
    auto driver = std::make_unique<GoldenDriver>(source);
    // The rand() sequence from where an unseeded one starts.
    std::srand(1);
    RunProgramWith(*driver);
    ASSERT_EQ(static_cast<int64_t>(driver->hashes.size()), entry.frames);
    char last[17];
    std::snprintf(last, sizeof last, "%016" PRIx64, driver->hashes.back());
    char expected[17];
    std::snprintf(expected, sizeof expected, "%016" PRIx64, entry.lastHash);
    EXPECT_STREQ(last, expected) << "the last frame differs";
    EXPECT_EQ(driver->mismatch, "");
    EXPECT_EQ(driver->Played().ChecksPassed(), entry.checks);
    EXPECT_TRUE(driver->Played().Ended());
  }
}

TEST(Golden, TheReplayToolVerifiesThoseWithFrameChecks) {
  const ScratchDirectory scratch;
  for (const Golden& entry : Manifest()) {
    if (entry.checks == 0) continue;
    SCOPED_TRACE(entry.file);
    const ProcessResult result =
        RunProcess({SMIRREL_REPLAY, "--verify", kGolden + entry.file}, scratch.Path());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("all " + std::to_string(entry.checks) + " frame checks passed"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(std::to_string(entry.frames) + " frames,"), std::string::npos)
        << result.err;
  }
}

}  // namespace
