// Host::CheckSession: the window's thread hands the session recorder's
// output the frames so far and the check of the frame shown, between two
// frames, and the frame it gives is the one that check names: what the
// output holds then plays back, checked, to that frame.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FrameHash.h"
#include "HeadlessDisplay.h"
#include "MyApp.h"
#include "Render.h"
#include "kit/Recorder.h"

namespace {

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

// Presses at frame 2, asks for the session at frames 10 and 12 (twice
// there), closes at 20; keeps what each request saw.
class CheckingDriver final : public headless::Driver {
 public:
  explicit CheckingDriver(Lines& lines) : fLines(lines) {}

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
      fSeen.push_back({frame, session::FrameHash(shown), fLines.Text()});
    });
  }

  Lines& fLines;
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
  auto lines = std::make_unique<Lines>();
  Lines& kept = *lines;
  kit::Recorder::Start(std::move(lines), "session_check_test");
  CheckingDriver driver(kept);
  ResetRenderState();
  std::srand(1);
  headless::SetDriver(&driver);
  MyApp* app = new MyApp;
  app->Run();
  delete app;
  headless::SetDriver(nullptr);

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
