// rand() draws the desktop's sequence in every build: the web build has a
// generator of its own that must give the same numbers as the desktop's C
// library, so that a script replays to the same frames everywhere.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

namespace {

constexpr int kDesktopSequence[] = {
#include "support/desktop_rand.inc"
};
static_assert(std::size(kDesktopSequence) == 1000);

// The first draws of the process, taken before any test seeds the
// generator; srand(1) then gives the tests that follow the same state.
const std::array<int, 1000> kUnseeded = [] {
  std::array<int, 1000> draws;
  for (int& draw : draws) draw = std::rand();
  std::srand(1);
  return draws;
}();

TEST(Rand, UnseededGivesTheDesktopSequence) {
  for (size_t i = 0; i < kUnseeded.size(); i++)
    ASSERT_EQ(kUnseeded[i], kDesktopSequence[i]) << "draw " << i;
}

TEST(Rand, SeedOneAndSeedZeroRestartIt) {
  for (unsigned seed : {1u, 0u}) {
    std::srand(seed);
    for (size_t i = 0; i < std::size(kDesktopSequence); i++)
      ASSERT_EQ(std::rand(), kDesktopSequence[i]) << "seed " << seed << ", draw " << i;
  }
}

// The seeding's arithmetic at its edges: seeds of 2^31 and above start
// from a negative word.
TEST(Rand, SeedsGiveTheDesktopsFirstDraws) {
  struct Case {
    unsigned seed;
    int draws[4];
  } const cases[] = {
      {2u, {1505335290, 1738766719, 190686788, 260874575}},
      {99u, {988039572, 1878189524, 2021321749, 1433394613}},
      {2147483647u, {1065668062, 2142264300, 1066566375, 1064012770}},
      {2147483648u, {1336741213, 1210407648, 1447044896, 337392383}},
      {2147483653u, {902410239, 292943431, 1491539546, 1641990203}},
      {4294967295u, {254925627, 1205188300, 366127624, 1401405153}},
  };
  for (const Case& c : cases) {
    std::srand(c.seed);
    for (int i = 0; i < 4; i++) EXPECT_EQ(std::rand(), c.draws[i]) << "seed " << c.seed;
  }
}

}  // namespace
