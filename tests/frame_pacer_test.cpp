// The desktop display's pacing: when each frame goes to the screen.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "FramePacer.h"

namespace {

struct Case {
  const char* name;
  int64_t period;
  std::vector<int64_t> ready;     // when each frame asks to be shown
  std::vector<int64_t> presents;  // when it is shown
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class FramePacerTest : public testing::TestWithParam<Case> {};

TEST_P(FramePacerTest, ShowsFramesOnTheRefreshGrid) {
  const Case& c = GetParam();
  display::FramePacer pacer;
  pacer.SetPeriod(c.period);
  std::vector<int64_t> presents;
  for (int64_t now : c.ready) presents.push_back(pacer.NextPresent(now));
  EXPECT_EQ(presents, c.presents);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FramePacerTest,
    testing::Values(
        Case{"Off", 0, {0, 1, 2, 50}, {0, 1, 2, 50}},
        Case{"FirstAtOnceThenOnePerPeriod", 16, {100, 101, 102, 103}, {100, 116, 132, 148}},
        // Waking up late (or a slow frame) must not push later frames back.
        Case{"LateKeepsTheGrid", 16, {0, 18, 33, 49}, {0, 18, 33, 49}},
        Case{"LateThenEarlyCatchesUp", 16, {0, 20, 21}, {0, 20, 32}},
        // A frame that misses a whole slot starts a new grid from itself.
        Case{"MissedSlotStartsAgain", 16, {0, 40, 41, 42}, {0, 40, 56, 72}},
        Case{"LongPauseStartsAgain", 16, {0, 1000, 1001}, {0, 1000, 1016}}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(FramePacer, NewPeriodStartsAFreshGrid) {
  display::FramePacer pacer;
  pacer.SetPeriod(16);
  EXPECT_EQ(pacer.NextPresent(0), 0);
  EXPECT_EQ(pacer.NextPresent(1), 16);
  pacer.SetPeriod(10);  // moved to a 100 Hz screen
  EXPECT_EQ(pacer.NextPresent(17), 17);
  EXPECT_EQ(pacer.NextPresent(18), 27);
  pacer.SetPeriod(10);  // the same again changes nothing
  EXPECT_EQ(pacer.NextPresent(28), 37);
}

}  // namespace
