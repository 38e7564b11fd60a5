// Host::CheckSession: the window's thread hands the session recorder's
// output (here the memory the desktop keeps it in) the frames so far and the check of the frame
// shown, between two frames, and the frame it gives is the one that check names: what the output
// holds then plays back, checked, to that frame.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FrameHash.h"
#include "MemoryRecording.h"
#include "kit/Recorder.h"
#include "support/program_harness.h"

namespace {

// Presses at frame 2, asks for the session at frames 10 and 12 (twice
// there), closes at 20; keeps what each request saw.
class CheckingDriver final : public headless::Driver {
 public:
  explicit CheckingDriver(display::MemoryRecording& kept) : fKept(kept) {}

  void WindowOpened(display::Host&, const display::WindowSetup& setup) override {
    fWindow = setup.id;
  }
  void FrameSynced(display::Host& host, display::WindowId, const display::PixelView&) override {
    const int frame = ++fFrames;
    if (frame == 2) host.PostPointer(fWindow, B_MOUSE_DOWN, BPoint(100, 80), 1);
    if (frame == 10 || frame == 12) Ask(host, frame);
    if (frame == 12) Ask(host, frame);
    if (frame == 20) host.PostCloseRequest(fWindow);
  }

  struct Seen {
    int askedAt;
    uint64_t hash;
    std::string text;  // the output's lines when the window answered
  };
  std::vector<Seen> Answers() {
    std::lock_guard<std::mutex> lock(fMutex);
    return fSeen;
  }

 private:
  void Ask(display::Host& host, int frame) {
    host.CheckSession(fWindow, [this, frame](const display::PixelView& shown) {
      std::lock_guard<std::mutex> lock(fMutex);
      fSeen.push_back({frame, session::FrameHash(shown), fKept.Copy().text});
    });
  }

  display::MemoryRecording& fKept;
  display::WindowId fWindow = -1;
  int fFrames = 0;  // the render thread's
  std::mutex fMutex;
  std::vector<Seen> fSeen;
};

std::string Check(uint64_t hash) {
  char line[32];
  std::snprintf(line, sizeof line, "# shown %016" PRIx64 "\n", hash);
  return line;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(SessionCheck, TheOutputEndsWithTheCheckOfTheFrameGiven) {
  // The session as the desktop keeps it for its keys.
  auto recording = std::make_unique<display::MemoryRecording>("the test", nullptr);
  display::MemoryRecording& kept = *recording;
  kit::Recorder::Start(std::move(recording), "session_check_test");
  CheckingDriver driver(kept);
  std::srand(1);
  RunProgramWith(driver);

  const auto answers = driver.Answers();
  ASSERT_EQ(answers.size(), 3u);
  // Each between the frame it was asked at and the next: the frames so far
  // and the check of the frame given.
  EXPECT_EQ(answers[0].askedAt, 10);
  EXPECT_TRUE(EndsWith(answers[0].text, "down 100 80\nframes 8\n" + Check(answers[0].hash)))
      << answers[0].text;
  EXPECT_TRUE(EndsWith(answers[1].text, "frames 2\n" + Check(answers[1].hash))) << answers[1].text;
  // Asked again with no frame between: nothing more is written.
  EXPECT_EQ(answers[2].text, answers[1].text);
  EXPECT_EQ(answers[2].hash, answers[1].hash);
  EXPECT_NE(answers[1].hash, answers[0].hash);
}

}  // namespace
