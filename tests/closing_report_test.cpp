// The closing report's figure and text.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "ClosingReport.h"

namespace {

TEST(ClosingReport, FigureIsTheRateTruncated) {
  struct Case {
    int32 frames;
    bigtime_t elapsed;
    int32 figure;
  } const cases[] = {
      {599, 10'000'000, 59}, {900, 15'500'000, 58},
      {600, 10'000'000, 60}, {0, 5'000'000, 0},
      {1, 1'000'001, 0},     {10, 0, 0},
      {10, -5, 0},           {INT32_MAX, 1, INT32_MAX},
      {-5, 1'000'000, -5},   {INT32_MIN, 1, INT32_MIN},
  };
  // Fractions are dropped, not rounded: 599 frames in 10 s is 59.9 and must read 59. An elapsed
  // time of zero or less gives 0 instead of a division, and INT32_MAX frames in 1 us must stop at
  // INT32_MAX, not wrap.
  for (const Case& c : cases)
    EXPECT_EQ(ReportedFrameRate(c.frames, c.elapsed), c.figure)
        << c.frames << " frames in " << c.elapsed << " us";
}

TEST(ClosingReport, TextLinesAndEveryFigureFit) {
  for (int32 rate : {0, 59, -1, INT32_MAX, INT32_MIN}) {
    char text[kReportSize];
    // With no zero byte left in the buffer, the string read below can only end at a terminator the
    // formatter wrote.
    std::memset(text, 'x', sizeof text);
    FormatClosingReport(text, rate);
    const std::string report(text);
    EXPECT_LT(report.size(), kReportSize);
    // Searching backwards from position 0 makes this a test of the report's very start.
    EXPECT_EQ(report.rfind("FPS:" + std::to_string(rate) + "\n", 0), 0u);
    const size_t blank = report.find("\n\n");
    ASSERT_NE(blank, std::string::npos);
    EXPECT_EQ(report.substr(blank + 2),
              "Created for an aboutbox... But i couldn't stop playing with it. It's rather "
              "useless, but it can help you to do nothing :-)\n");
    EXPECT_NE(report.find("\nMail: "), std::string::npos);
  }
}

}  // namespace
