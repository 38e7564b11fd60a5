// The clip plan, which the replay tool and the page both follow: the range
// asked for against the session, the points as typed, the pace chosen,
// the frames kept, a GIF's delays, the enlargement and the cost that a
// clip is refused for.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ClipPlan.h"
#include "ClosingAnswer.h"
#include "Limits.h"

namespace {

using session::ClipFormat;
using session::RangeFault;

constexpr std::nullopt_t kNone = std::nullopt;

TEST(ClipPlan, RangesAreCheckedAgainstTheSession) {
  struct Case {
    std::optional<int64_t> from, to;
    int64_t total;
    RangeFault fault;
    int64_t wantFrom, wantTo;
  };
  const Case cases[] = {
      {kNone, kNone, 250, RangeFault::kNone, 0, 250},
      {kNone, kNone, 0, RangeFault::kNone, 0, 0},  // an empty session, asked for whole
      {30, 90, 250, RangeFault::kNone, 30, 90},
      {kNone, 250, 250, RangeFault::kNone, 0, 250},  // to the last frame
      {249, kNone, 250, RangeFault::kNone, 249, 250},
      {kNone, 251, 250, RangeFault::kToPastEnd, 0, 251},
      {251, kNone, 250, RangeFault::kFromPastEnd, 251, 250},
      {300, 260, 250, RangeFault::kToPastEnd, 300, 260},  // the end is told first
      {kNone, 0, 250, RangeFault::kToNotAfterStart, 0, 0},
      {250, kNone, 250, RangeFault::kFromNotBeforeEnd, 250, 250},
      {0, kNone, 0, RangeFault::kFromNotBeforeEnd, 0, 0},
      {90, 90, 250, RangeFault::kFromNotBeforeTo, 90, 90},
      {91, 90, 250, RangeFault::kFromNotBeforeTo, 91, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "from " << c.from.value_or(-1) << " to "
                                      << c.to.value_or(-1) << " of " << c.total);
    const session::RangeCheck check = session::CheckRange(c.from, c.to, c.total);
    EXPECT_EQ(check.fault, c.fault);
    EXPECT_EQ(check.range.from, c.wantFrom);
    EXPECT_EQ(check.range.to, c.wantTo);
  }
}

TEST(ClipPlan, EachFaultIsOneSentenceNamingWhatWasAsked) {
  const session::RangeWords words{"--from 2s", "--to 3", "s.txt"};
  EXPECT_EQ(session::DescribeRangeFault(RangeFault::kToPastEnd, words, 7),
            "--to 3 is past the end of s.txt (7 frames, 0.12 s)");
  EXPECT_EQ(session::DescribeRangeFault(RangeFault::kFromPastEnd, words, 7),
            "--from 2s is past the end of s.txt (7 frames, 0.12 s)");
  EXPECT_EQ(session::DescribeRangeFault(RangeFault::kToNotAfterStart, words, 7),
            "--to 3 is not after the start of s.txt");
  EXPECT_EQ(session::DescribeRangeFault(RangeFault::kFromNotBeforeEnd, words, 7),
            "--from 2s is not before the end of s.txt (7 frames, 0.12 s)");
  EXPECT_EQ(session::DescribeRangeFault(RangeFault::kFromNotBeforeTo, words, 7),
            "--from 2s is not before --to 3");
  EXPECT_EQ(session::DescribeRangeFault(RangeFault::kNone, words, 7), "");
}

TEST(ClipPlan, PointsAreFramesOrSecondsAtTheSessionsPace) {
  struct Case {
    const char* text;
    std::optional<int64_t> frames;
  };
  const Case cases[] = {
      {"0", 0},
      {"150", 150},
      {"007", 7},
      {"999999999", 999'999'999},
      {"2.5s", 150},
      {"0.5s", 30},
      {".5s", 30},
      {"1s", 60},
      {"0.008333s", 0},  // half a frame and a little less rounds down
      {"0.008334s", 1},
      {"16666666.65s", 999'999'999},
      {"1000000000", kNone},
      {"16666666.67s", kNone},  // a billion frames
      {"-1", kNone},
      {"+1", kNone},
      {"1.5", kNone},  // seconds need their s
      {"s", kNone},
      {".s", kNone},
      {"1.s", kNone},
      {"1.0000001s", kNone},
      {"1e3s", kNone},
      {"2 s", kNone},
      {"", kNone},
      {"99999999999999999999", kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int64_t frames = -7;
    EXPECT_EQ(session::ParsePoint(c.text, frames), c.frames.has_value());
    EXPECT_EQ(frames, c.frames.value_or(-7));
  }
}

TEST(ClipPlan, ThePaceIsTheSessionsUnlessAsked) {
  struct Case {
    ClipFormat format;
    std::optional<int> fps;
    std::optional<int64_t> every;
    int wantFps;
    int64_t wantEvery;
  };
  const Case cases[] = {
      {ClipFormat::Mp4, kNone, kNone, 60, 1},
      {ClipFormat::WebM, kNone, kNone, 60, 1},
      {ClipFormat::Gif, kNone, kNone, 30, 2},
      {ClipFormat::Mp4, 30, kNone, 30, 2},
      {ClipFormat::Mp4, 25, kNone, 25, 2},    // 2.4 frames a frame: the nearest
      {ClipFormat::Mp4, 240, kNone, 240, 1},  // faster than the session
      {ClipFormat::Gif, 20, kNone, 20, 3},
      {ClipFormat::Mp4, kNone, 4, 15, 4},
      {ClipFormat::Mp4, kNone, 7, 9, 7},   // 8.57 a second: the nearest
      {ClipFormat::Gif, kNone, 1, 50, 1},  // as fast as a GIF goes
      {ClipFormat::Mp4, kNone, 1000, 1, 1000},
      {ClipFormat::Gif, 10, 3, 10, 3},  // both given: as given
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.format) << " fps " << c.fps.value_or(0)
                                      << " every " << c.every.value_or(0));
    const session::Pace pace = session::ChoosePace(c.format, c.fps, c.every);
    EXPECT_EQ(pace.fps, c.wantFps);
    EXPECT_EQ(pace.every, c.wantEvery);
  }
}

TEST(ClipPlan, TheFramesKeptAreTheRangesEveryNth) {
  struct Case {
    int64_t from, to, every;
    std::vector<int64_t> kept;
  };
  const Case cases[] = {
      {0, 5, 1, {1, 2, 3, 4, 5}}, {0, 5, 2, {2, 4}}, {1, 6, 2, {2, 4, 6}}, {2, 3, 5, {}},
      {30, 36, 3, {33, 36}},      {0, 0, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from << " to " << c.to << " every " << c.every);
    session::ClipPlan plan;
    plan.range = {c.from, c.to};
    plan.pace = {60, c.every};
    std::vector<int64_t> kept;
    for (int64_t n = 1; n <= c.to + c.every; n++)
      if (plan.Takes(n)) kept.push_back(n);
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(plan.Kept(), static_cast<int64_t>(c.kept.size()));
  }
  session::ClipPlan plan;
  plan.range = {1, 3};
  plan.pace = {60, 5};
  EXPECT_EQ(session::DescribeNoFrame(plan, "s", true, "--every 5"),
            "s gives the clip no frame (frames 2 to 3, --every 5)");
  plan.range = {0, 7};
  EXPECT_EQ(session::DescribeNoFrame(plan, "s", false, "--every 8"),
            "s gives the clip no frame (7 frames, --every 8)");
}

// A GIF's frames start at whole hundredths, so its delays alternate where
// the rate does not divide 100; they add up to the clip's length.
TEST(ClipPlan, GifDelaysAddUpToTheClipsLength) {
  const std::vector<int> at30 = {3, 4, 3, 3, 4, 3};
  for (int n = 0; n < 6; n++) EXPECT_EQ(session::GifDelay(n, 30), at30[n]) << n;
  for (int fps : {1, 7, 30, 33, 50}) {
    int64_t sum = 0;
    for (int n = 0; n < 1000; n++) {
      EXPECT_GE(session::GifDelay(n, fps), 2) << fps;
      sum += session::GifDelay(n, fps);
    }
    EXPECT_EQ(sum, (1000 * 100 + fps / 2) / fps) << fps;
  }
}

// An odd size, and values whose bytes differ, so that a swapped row or
// column shows.
TEST(ClipPlan, EnlargingMakesEachPixelASquareBlock) {
  const uint32_t in[] = {0x01020304, 0x05060708, 0x090a0b0c,  // a row, then a padding column
                         0xdeadbeef, 0x11223344, 0x55667788, 0x99aabbcc, 0xdeadbeef};
  for (int scale : {1, 2, 3}) {
    SCOPED_TRACE(scale);
    const size_t stride = 3 * scale + 1;  // a gap at each row's end, which stays
    std::vector<uint32_t> out(stride * 2 * scale, 0);
    session::Enlarge(in, 3, 2, 4, scale, out.data(), stride);
    for (int y = 0; y < 2 * scale; y++) {
      for (int x = 0; x < 3 * scale; x++)
        ASSERT_EQ(out[stride * y + x], in[(y / scale) * 4 + x / scale]) << x << ", " << y;
      EXPECT_EQ(out[stride * y + 3 * scale], 0u);
    }
  }
}

TEST(ClipPlan, TheFrameIsTheContentsTopLeft) {
  // A 3 x 3 content of pixels numbered by place, rows 16 bytes apart.
  std::vector<uint8_t> content(16 * 3, 0xee);
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 3; x++)
      for (int b = 0; b < 4; b++) content[16 * y + 4 * x + b] = uint8_t(10 * y + x);
  std::vector<uint8_t> frame(4 * 2 * 2, 0);
  session::CopyFrame(content.data(), 16, 3, 3, frame.data(), 2, 2);
  EXPECT_EQ(frame, (std::vector<uint8_t>{0, 0, 0, 0, 1, 1, 1, 1, 10, 10, 10, 10, 11, 11, 11, 11}));
  // A content smaller than the frame leaves the rest as it was.
  std::vector<uint8_t> larger(4 * 4 * 2, 7);
  session::CopyFrame(content.data(), 16, 3, 1, larger.data(), 4, 2);
  EXPECT_EQ(larger[4 * 2], 2);
  EXPECT_EQ(larger[4 * 3], 7);
  EXPECT_EQ(larger[4 * 4], 7);
}

TEST(ClipPlan, TheAlertIsAnsweredAsAsked) {
  const std::vector<std::string> buttons = {"Other stuff", "Nice!"};
  EXPECT_EQ(session::ClosingAnswer(buttons), 1);
  EXPECT_EQ(session::ClosingAnswer(buttons, false), 0);
  EXPECT_EQ(session::ClosingAnswer({"OK", "Cancel"}), 1);
}

// The longest session there is: a day of frames.
constexpr int64_t kEnormous = session::kMaxSessionFrames;

session::ClipPlan PlanOf(ClipFormat format, int64_t frames, int scale = 1) {
  session::ClipPlan plan;
  plan.format = format;
  plan.range = {0, frames};
  plan.pace = session::ChoosePace(format, std::nullopt, std::nullopt);
  plan.scale = scale;
  return plan;
}

TEST(ClipPlan, AClipOfAnEnormousSessionIsRefusedBeforeItStarts) {
  using session::ClipMaker;
  struct Case {
    const char* what;
    session::ClipPlan plan;
    ClipMaker maker;
    double room;
    bool refused;
  };
  const Case cases[] = {
      {"an hour's MP4 in the page", PlanOf(ClipFormat::Mp4, 216'000), ClipMaker::kPage, -1, false},
      {"a day's MP4 in the page", PlanOf(ClipFormat::Mp4, kEnormous), ClipMaker::kPage, -1, true},
      {"a day's GIF in the page", PlanOf(ClipFormat::Gif, kEnormous), ClipMaker::kPage, -1, true},
      {"a day's MP4 by the tool", PlanOf(ClipFormat::Mp4, kEnormous), ClipMaker::kTool, -1, false},
      {"a day's scale-2 MP4 by the tool", PlanOf(ClipFormat::Mp4, kEnormous, 2), ClipMaker::kTool,
       -1, true},
      {"a day's scale-8 MP4 by the tool", PlanOf(ClipFormat::Mp4, kEnormous, 8), ClipMaker::kTool,
       -1, true},
      {"a minute where there is no room", PlanOf(ClipFormat::Mp4, 3600), ClipMaker::kTool, 1e5,
       true},
      {"a minute with room", PlanOf(ClipFormat::Gif, 3600), ClipMaker::kTool, 1e9, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const session::ClipCost cost = session::EstimateCost(c.plan, c.maker, c.plan.range.to);
    EXPECT_EQ(cost.kept, c.plan.Kept());
    EXPECT_GT(cost.bytes, 0);
    EXPECT_GT(cost.seconds, 0);
    EXPECT_EQ(session::WhyTooLarge(cost, c.maker, c.room).has_value(), c.refused)
        << session::DescribeCost(cost);
  }
  // The refusal says what it would have cost.
  const session::ClipCost cost =
      session::EstimateCost(PlanOf(ClipFormat::Mp4, kEnormous), ClipMaker::kPage, kEnormous);
  EXPECT_EQ(cost.rendered, kEnormous);
  EXPECT_EQ(session::DescribeCost(cost).substr(0, 28), "5184000 frames, about 22 GB,");
}

}  // namespace
