// The whole program over the headless display: its window, its frames, its
// closing report. Every test runs twice: with frames handed to the display
// on the render thread, and through the hop to the main thread that the
// desktop and browser displays take.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "AppDefs.h"
#include "Credits.h"
#include "Render.h"
#include "support/program_harness.h"
#include "support/test_app.h"
#include "support/text.h"

namespace {

using Step = ProgramDriver::Step;

constexpr int32 kOtherStuff = 0;
constexpr int32 kNice = 1;

Step Press(float x, float y, int frames) {
  return {[=](display::Host& host, display::WindowId window) {
            host.PostPointer(window, B_MOUSE_MOVED, BPoint(x, y), 0);
            host.PostPointer(window, B_MOUSE_DOWN, BPoint(x, y), B_PRIMARY_MOUSE_BUTTON);
          },
          frames};
}

Step Release(int frames) {
  return {[](display::Host& host, display::WindowId window) {
            host.PostPointer(window, B_MOUSE_UP, BPoint(0, 0), 0);
          },
          frames};
}

const uint8* Pixel(const std::vector<uint8>& content, int32 width, int x, int y) {
  return &content[(size_t(y) * width + x) * 4];
}

class Program : public ::testing::TestWithParam<headless::FramePath> {
 protected:
  ProgramRun Run(std::vector<Step> steps, int32 answer) {
    return RunProgram(std::move(steps), answer, GetParam());
  }
};

TEST_P(Program, OpensItsWindowAndClosesWithTheReport) {
  const ProgramRun run = Run({{nullptr, 4}}, kNice);

  ASSERT_EQ(run.windows.size(), 1u);
  const display::WindowSetup& window = run.windows[0];
  EXPECT_EQ(window.title, "Smirrel");
  EXPECT_EQ(window.frame, BRect(100, 100, 420, 299));
  EXPECT_EQ(window.type, B_TITLED_WINDOW);
  EXPECT_EQ(window.flags, uint32(B_NOT_RESIZABLE | B_NOT_ZOOMABLE));
  EXPECT_EQ(run.contentWidth, 321);
  EXPECT_EQ(run.contentHeight, 200);
  EXPECT_EQ(run.frames.size(), 4u);

  ASSERT_EQ(run.alerts.size(), 1u);
  const display::AlertContent& alert = run.alerts[0];
  EXPECT_EQ(alert.title, "Smirrel");
  EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Other stuff", "Nice!"}));
  EXPECT_EQ(alert.type, B_INFO_ALERT);
  const auto lines = Lines(alert.text);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].rfind("FPS:", 0), 0u);
  EXPECT_EQ(lines[1] + "\n", kCreditLine);
  EXPECT_EQ(lines[2], std::string("Mail: ") + kMailAddress);
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4],
            "Created for an aboutbox... But i couldn't stop playing with it. It's rather "
            "useless, but it can help you to do nothing :-)");
  EXPECT_EQ(alert.text.back(), '\n');
  EXPECT_TRUE(run.launches.empty());
}

TEST_P(Program, TheAnswerDecidesTheLaunch) {
  using Launch = std::pair<std::string, std::vector<std::string>>;
  struct Case {
    const char* answer;
    int32 button;
    std::vector<Launch> launches;
  } const cases[] = {
      {"Other stuff: the home page, once",
       kOtherStuff,
       {{"application/x-vnd.Be-NPOS", {kHomePage}}}},
      {"Nice!", kNice, {}},
      {"an alert that failed", B_ERROR, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    const ProgramRun run = Run({{nullptr, 2}}, c.button);
    EXPECT_EQ(run.alerts.size(), 1u);
    EXPECT_EQ(run.launches, c.launches);
  }
}

TEST_P(Program, ClosingBeforeTheFirstFrameReportsZero) {
  const ProgramRun run = Run({}, kNice);
  EXPECT_TRUE(run.frames.empty());
  ASSERT_EQ(run.alerts.size(), 1u);
  EXPECT_EQ(Lines(run.alerts[0].text)[0], "FPS:0");
}

TEST_P(Program, FirstUpdateShowsBlackAndTheViewColourColumn) {
  const ProgramRun run = Run({{nullptr, 1}}, kNice);
  ASSERT_FALSE(run.flushes.empty());
  const auto& first = run.flushes[0];
  for (int y = 0; y < 200; y++) {
    // The bitmap's cleared pixels, then the view colour, opaque black.
    EXPECT_EQ(std::memcmp(Pixel(first, 321, 0, y), "\0\0\0\0", 4), 0);
    EXPECT_EQ(std::memcmp(Pixel(first, 321, 320, y), "\0\0\0\xff", 4), 0);
  }
}

TEST_P(Program, ParticlesAppearAroundThePointerAndTrailsFade) {
  // Long enough after the release for the resting particles to age out.
  const ProgramRun run = Run({Press(100, 60, 12), Release(400)}, kNice);
  ASSERT_EQ(run.frames.size(), 412u);
  auto brightness = [&](const std::vector<uint8>& frame, int x0, int y0, int radius) {
    long sum = 0;
    for (int y = std::max(0, y0 - radius); y <= std::min(199, y0 + radius); y++)
      for (int x = std::max(0, x0 - radius); x <= std::min(320, x0 + radius); x++) {
        const uint8* p = Pixel(frame, 321, x, y);
        sum += p[0] + p[1] + p[2];
      }
    return sum;
  };
  const long held = brightness(run.frames[11], 100, 60, 12);
  EXPECT_GT(held, 1000);
  // Most of the light is near the pointer while the button is held.
  EXPECT_GT(held * 2, brightness(run.frames[11], 160, 100, 200));
  // The first press selects scheme 1: red, no green, some blue.
  long red = 0, green = 0;
  for (int i = 0; i < 321 * 200; i++) {
    red += run.frames[11][4 * i + 2];
    green += run.frames[11][4 * i + 1];
  }
  EXPECT_GT(red, 4 * green);
  EXPECT_LT(brightness(run.frames.back(), 160, 100, 200), held / 100);
  for (const auto& frame : run.frames)
    for (int x = 0; x < 321; x++) {
      ASSERT_EQ(std::memcmp(Pixel(frame, 321, x, 0), "\0\0\0", 3), 0);
      ASSERT_EQ(std::memcmp(Pixel(frame, 321, x, 199), "\0\0\0", 3), 0);
    }
}

TEST_P(Program, AnUpdateDrawsAgainWithoutRestartingTheRenderThread) {
  // The same run twice, once with a window update (a second Draw) between
  // frames: the frames are the same, and no second render thread adds any.
  std::srand(1);
  const auto plain = Run({Press(50, 50, 3), {nullptr, 3}}, kNice);
  std::srand(1);
  const auto updated =
      Run({Press(50, 50, 3),
           {[](display::Host& host, display::WindowId window) { host.PostUpdate(window); }, 3}},
          kNice);
  ASSERT_EQ(updated.frames.size(), 6u);
  EXPECT_EQ(updated.frames, plain.frames);
  EXPECT_EQ(updated.flushes.size(), plain.flushes.size() + 1);
}

TEST_P(Program, TheDisplaysDriverIsCalledOnceAtATime) {
  // Frames come on the render thread and updates on the window's thread (or
  // both on the main thread); the driver sees them one after the other (under ThreadSanitizer this
  // also finds any unguarded access to what the driver records).
  std::vector<Step> steps{Press(80, 80, 1)};
  for (int i = 0; i < 40; i++)
    steps.push_back(
        {[](display::Host& host, display::WindowId window) { host.PostUpdate(window); }, 1});
  const ProgramRun run = Run(steps, kNice);
  EXPECT_EQ(run.frames.size(), 41u);
  EXPECT_EQ(run.flushes.size(), 41u);
  EXPECT_EQ(run.overlappingCalls, 0);
  EXPECT_EQ(run.alerts.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(FramePaths, Program,
                         ::testing::Values(headless::FramePath::kDrawingThread,
                                           headless::FramePath::kMainThread),
                         FramePathName);

}  // namespace
