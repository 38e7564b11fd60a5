// One frame's steps on a frame buffer of its own: emission, motion,
// culling and plotting.
#include "Render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Blur.h"

namespace {

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRenderState();  // whatever an earlier test in this process left
    fBuffer.assign(kFramePixels, 0);
    SetFrameBuffer(fBuffer.data());
  }
  void TearDown() override { ResetRenderState(); }

  std::vector<Particle*> List() const {
    std::vector<Particle*> list;
    for (TDLINK* node = particles.first; node != nullptr; node = node->next)
      list.push_back(static_cast<Particle*>(node->data));
    return list;
  }
  Particle* AddParticle(Particle particle) {
    Particle* p = new Particle(particle);
    particles.Add(p);
    return p;
  }
  uint32 Pixel(int c, int r) const { return fBuffer[c + kFrameWidth * r]; }
  // Every pixel that is not 0, as (column, row).
  std::vector<std::pair<int, int>> Drawn() const {
    std::vector<std::pair<int, int>> drawn;
    for (int i = 0; i < kFramePixels; i++)
      if (fBuffer[i] != 0) drawn.push_back({i % kFrameWidth, i / kFrameWidth});
    return drawn;
  }

  std::vector<uint32> fBuffer;
};

const uint32 kWhite = PixelWord(255, 255, 255, kParticleAlpha);
const uint32 kRed = PixelWord(0, 0, 255, kParticleAlpha);
const uint32 kBlue = PixelWord(255, 0, 0, kParticleAlpha);

Particle Still(float x, float y, uint32 color = kRed) {
  return Particle{x, y, 0.0f, 0.0f, 1.0f, color, 0, 0};
}

TEST_F(RenderTest, IdleFrameAddsNothingAndLeavesBlackBlack) {
  EmitParticles(0);
  MoveAndPlotParticles();
  BlurFrame(bbuf);
  EXPECT_TRUE(List().empty());
  EXPECT_TRUE(Drawn().empty());
}

TEST_F(RenderTest, EmissionDependsOnButtonAndFrame) {
  struct Case {
    int32 mb;
    int32 frame;
    size_t added;
    int32 mbAfter;
  } const cases[] = {
      {0, 0, 0, 0}, {0, 3, 0, 0},   {1, 0, 2, 1},   {1, 1, 1, 1},  {1, 2, 1, 1},
      {1, 3, 2, 1}, {10, 0, 12, 9}, {10, 1, 11, 9}, {2, 6, 12, 1}, {1, -3, 2, 1},
  };
  for (const Case& c : cases) {
    ResetRenderState();
    mb = c.mb;
    EmitParticles(c.frame);
    EXPECT_EQ(List().size(), c.added) << "mb " << c.mb << " frame " << c.frame;
    EXPECT_EQ(mb, c.mbAfter) << "mb " << c.mb << " frame " << c.frame;
  }
}

TEST_F(RenderTest, BurstCountsDownToOneOverNineFrames) {
  mb = 10;
  int rings = 0;
  for (int frame = 1; frame <= 12; frame++) {
    const size_t before = List().size();
    EmitParticles(frame);
    const size_t added = List().size() - before;
    if (added >= 11) rings++;
  }
  EXPECT_EQ(rings, 9);
  EXPECT_EQ(mb, 1);
}

TEST_F(RenderTest, NewParticlesComeFirstInTheirOrder) {
  mb = 10;
  mx = 40, my = 50, mx2 = 70, my2 = 80;
  EmitParticles(0);
  const auto list = List();
  ASSERT_EQ(list.size(), 12u);
  // Resting particle, ring particles 9 down to 0, the moving particle.
  EXPECT_EQ(list[0]->weight, 0.0f);
  EXPECT_EQ(list[0]->color, kWhite);
  EXPECT_EQ(list[0]->x, 40.0f);
  EXPECT_EQ(list[0]->y, 50.0f);
  // Ring particle i starts at the angle 0.628 i (radians), at unit speed.
  const struct {
    float vx, vy;
  } rings[10] = {
      {1.0f, 0.0f},
      {0.809204161f, 0.587527514f},
      {0.309622824f, 0.950859487f},
      {-0.308108032f, 0.951351404f},
      {-0.808267415f, 0.58881557f},
      {-0.999998748f, 0.00159265287f},
      {-0.810138881f, -0.586238027f},
      {-0.311136812f, -0.950365126f},
      {0.306592464f, -0.951840878f},
      {0.807328641f, -0.590102077f},
  };
  for (int i = 0; i < 10; i++) {
    const Particle& ring = *list[1 + (9 - i)];
    EXPECT_EQ(ring.orbit, 1);
    EXPECT_EQ(ring.x, 70.0f);
    EXPECT_EQ(ring.y, 80.0f);
    EXPECT_FLOAT_EQ(ring.vx, rings[i].vx) << "ring " << i;
    EXPECT_FLOAT_EQ(ring.vy, rings[i].vy) << "ring " << i;
    EXPECT_EQ(ring.color, list[11]->color);
  }
  EXPECT_EQ(list[11]->orbit, 0);
  EXPECT_EQ(list[11]->weight, 1.0f);
  EXPECT_EQ(list[11]->x, 40.0f);
  // The step is 0.628, not a tenth of a turn.
  EXPECT_FLOAT_EQ(list[1 + 4]->vx, -0.9999987f);
  EXPECT_NEAR(list[1 + 4]->vy, 0.0015927f, 1e-7);
}

// The moving particle of a frame from a known random state: its colour
// (the scheme's two fixed channels and one drawn from 100 to 254) and its
// velocities (hundredths from -1.00 to +0.98). Every build draws the
// desktop's sequence, so one table holds for all.
TEST_F(RenderTest, SchemeColourAndVelocitiesFollowTheRandomDraws) {
  struct Case {
    int32 scheme;
    uint32 color;
    float vx, vy;
  } const cases[] = {
      {0, PixelWord(0, 159, 255, 255), -0.22f, 0.10f},
      {1, PixelWord(158, 0, 255, 255), -0.06f, 0.24f},
      {2, PixelWord(255, 238, 0, 255), 0.74f, 0.74f},
      {3, PixelWord(0, 225, 255, 255), -0.96f, -0.44f},
      {4, PixelWord(121, 0, 255, 255), 0.30f, 0.74f},
      {5, PixelWord(255, 178, 0, 255), -0.92f, -0.92f},
      {1000, PixelWord(156, 0, 255, 255), 0.46f, -0.90f},
  };
  for (const Case& c : cases) {
    ResetRenderState();
    color_scheme = c.scheme;
    mb = 1;
    std::srand(1234 + c.scheme);
    EmitParticles(1);
    const auto list = List();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->color, c.color) << "scheme " << c.scheme;
    EXPECT_FLOAT_EQ(list[0]->vx, c.vx) << "scheme " << c.scheme;
    EXPECT_FLOAT_EQ(list[0]->vy, c.vy) << "scheme " << c.scheme;
  }
}

// Over many random states the drawn channel takes every value from 100 to
// 254 and no other, and each velocity every hundredth from -1.00 to +0.98.
TEST_F(RenderTest, RandomDrawsCoverTheirWholeRanges) {
  std::vector<bool> channel(256), velocity(100);
  color_scheme = 0;  // the drawn channel is green
  for (unsigned seed = 1; seed <= 3000; seed++) {
    ResetRenderState();
    mb = 1;
    std::srand(seed);
    EmitParticles(1);
    ASSERT_NE(particles.first, nullptr);
    const Particle& p = *static_cast<const Particle*>(particles.first->data);
    uint8 bytes[4];
    std::memcpy(bytes, &p.color, 4);
    ASSERT_EQ(bytes[0], 0);
    ASSERT_EQ(bytes[2], 255);
    channel[bytes[1]] = true;
    for (float v : {p.vx, p.vy}) {
      const double hundredths = (static_cast<double>(v) + 1.0) * 50.0;
      const long step = std::lround(hundredths);
      ASSERT_NEAR(hundredths, step, 1e-4) << v;
      ASSERT_GE(step, 0) << v;
      ASSERT_LT(step, 100) << v;
      velocity[step] = true;
    }
  }
  for (int value = 0; value < 256; value++)
    EXPECT_EQ(channel[value], value >= 100 && value <= 254) << "green " << value;
  for (int step = 0; step < 100; step++) EXPECT_TRUE(velocity[step]) << "step " << step;
}

TEST_F(RenderTest, OneStepOfMotionAndItsBlockAndSatellite) {
  Particle* p = AddParticle(Particle{100.0f, 50.0f, 0.5f, -1.0f, 1.0f, kRed, 0, 1});
  MoveAndPlotParticles();
  EXPECT_EQ(p->x, 100.5f);
  EXPECT_EQ(p->y, 49.0f);
  EXPECT_EQ(p->vy, static_cast<float>(-1.0 + 0.01));
  EXPECT_EQ(p->age, 1);
  const std::vector<std::pair<int, int>> expected = {
      {100, 49}, {101, 49}, {110, 49}, {100, 50}, {101, 50}};
  EXPECT_EQ(Drawn(), expected);
}

TEST_F(RenderTest, SatelliteCirclesTenPixelsOut) {
  // Where the satellite is drawn at each age: at the angle age / 10
  // (radians), ten pixels from the particle, both cut towards zero.
  const std::pair<int, int> satellite[40] = {
      {110, 100}, {109, 100}, {109, 101}, {109, 102}, {109, 103}, {108, 104}, {108, 105},
      {107, 106}, {106, 107}, {106, 107}, {105, 108}, {104, 108}, {103, 109}, {102, 109},
      {101, 109}, {100, 109}, {99, 109},  {98, 109},  {97, 109},  {96, 109},  {95, 109},
      {94, 108},  {94, 108},  {93, 107},  {92, 106},  {91, 105},  {91, 105},  {90, 104},
      {90, 103},  {90, 102},  {90, 101},  {90, 100},  {90, 99},   {90, 98},   {90, 97},
      {90, 96},   {91, 95},   {91, 94},   {92, 93},   {92, 93},
  };
  Particle* p = AddParticle(Particle{100.0f, 100.0f, 0.0f, 0.0f, 0.0f, kRed, 0, 1});
  for (int age = 0; age < 40; age++) {
    std::fill(fBuffer.begin(), fBuffer.end(), 0);
    MoveAndPlotParticles();
    const auto [c, r] = satellite[age];
    EXPECT_EQ(Pixel(c, r), kRed) << "age " << age;
    EXPECT_EQ(p->age, age + 1);
  }
}

TEST_F(RenderTest, RemovalThresholds) {
  struct Case {
    float x, y;
    bool stays;
  } const cases[] = {
      {10, 199.99f, true}, {10, 200.0f, false},  {-0.0001f, 10, false},
      {0.0f, 10, true},    {319.999f, 10, true}, {320.0f, 10, false},
      {10, -50.0f, true},  {10, 1e9f, false},    {-1e9f, 10, false},
  };
  for (const Case& c : cases) {
    ResetRenderState();
    AddParticle(Still(c.x, c.y));
    MoveAndPlotParticles();
    EXPECT_EQ(List().size(), c.stays ? 1u : 0u) << c.x << ", " << c.y;
  }
}

TEST_F(RenderTest, BlockClipsToRowsOneTo198) {
  struct Case {
    float y;
    std::vector<int> rows;  // rows drawn at column 10
  } const cases[] = {
      {199.5f, {}},     // stays, draws nothing
      {198.5f, {198}},  // only its upper row
      {-0.5f, {}},      // both rows truncate to 0
      {0.5f, {1}},      // row 0 is never written
      {1.0f, {1, 2}},  {-50.0f, {}},
  };
  for (const Case& c : cases) {
    ResetRenderState();
    std::fill(fBuffer.begin(), fBuffer.end(), 0);
    AddParticle(Still(10.0f, c.y));
    MoveAndPlotParticles();
    std::vector<int> rows;
    for (auto [column, row] : Drawn()) {
      if (column == 10) rows.push_back(row);
    }
    EXPECT_EQ(rows, c.rows) << "y " << c.y;
    EXPECT_EQ(List().size(), 1u);
  }
}

TEST_F(RenderTest, RightColumnWrapsIntoTheNextRow) {
  AddParticle(Still(319.5f, 20.0f));
  MoveAndPlotParticles();
  const std::vector<std::pair<int, int>> expected = {{319, 20}, {0, 21}, {319, 21}, {0, 22}};
  EXPECT_EQ(Drawn(), expected);
}

TEST_F(RenderTest, SatelliteWrapsAndNeverLeavesThePlottableRows) {
  // Satellites of particles hugging the edges, over a whole turn.
  for (float x : {0.0f, 5.0f, 314.0f, 319.5f})
    for (float y : {-5.0f, 0.0f, 3.0f, 195.0f, 199.5f})
      AddParticle(Particle{x, y, 0.0f, 0.0f, 0.0f, kRed, 0, 1});
  for (int frame = 0; frame < 63; frame++) MoveAndPlotParticles();
  for (int c = 0; c < kFrameWidth; c++) {
    EXPECT_EQ(Pixel(c, 0), 0u);
    EXPECT_EQ(Pixel(c, 199), 0u);
  }
  EXPECT_FALSE(Drawn().empty());
}

TEST_F(RenderTest, OlderParticleWinsAnOverlap) {
  AddParticle(Still(50.0f, 50.0f, kRed));   // older
  AddParticle(Still(50.5f, 50.5f, kBlue));  // newer, first in the list
  MoveAndPlotParticles();
  EXPECT_EQ(Pixel(50, 50), kRed);
  EXPECT_EQ(Pixel(51, 51), kRed);
  EXPECT_EQ(Pixel(52, 52), 0u);
}

TEST_F(RenderTest, RemovingTheFirstParticleKeepsThePassGoing) {
  Particle* older = AddParticle(Particle{30.0f, 30.0f, 1.0f, 0.0f, 1.0f, kRed, 7, 0});
  Particle* old = AddParticle(Particle{60.0f, 30.0f, 0.0f, 1.0f, 1.0f, kRed, 3, 0});
  // A resting particle made at the right edge (as with mx = 320) is the
  // newest, first in the list, and goes at once.
  AddParticle(Particle{320.0f, 30.0f, 0.0f, 0.0f, 0.0f, kWhite, 0, 0});
  ASSERT_EQ(List().size(), 3u);
  MoveAndPlotParticles();
  const auto list = List();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], old);
  EXPECT_EQ(list[1], older);
  EXPECT_EQ(old->y, 31.0f);
  EXPECT_EQ(old->age, 4);
  EXPECT_EQ(older->x, 31.0f);
  EXPECT_EQ(older->age, 8);
}

TEST_F(RenderTest, RestingParticleLivesFor201Passes) {
  AddParticle(Particle{100.0f, 100.0f, 0.0f, 0.0f, 0.0f, kWhite, 0, 0});
  int drawn = 0;
  for (int pass = 1; pass <= 250 && !List().empty(); pass++) {
    fBuffer[100 + kFrameWidth * 100] = 0;
    MoveAndPlotParticles();
    if (Pixel(100, 100) == kWhite) drawn++;
    if (List().empty()) {
      EXPECT_EQ(pass, 202);
    }
  }
  EXPECT_EQ(drawn, 201);
  EXPECT_TRUE(List().empty());
}

TEST_F(RenderTest, FarOffPositionsDrawNothingAndStayDefined) {
  // With the pointer far outside the window every conversion saturates and
  // no index can wrap into the buffer (UBSan checks the arithmetic).
  const float far[] = {-3e9f, -2147483648.0f, 2147483520.0f, 3e9f, 1e30f, -1e30f};
  for (float x : far)
    for (float y : far) AddParticle(Particle{x, y, 0.0f, 0.0f, 0.0f, kRed, 0, 1});
  for (float y : far) AddParticle(Particle{100.0f, y, 0.0f, 0.0f, 0.0f, kRed, 0, 1});
  for (int frame = 0; frame < 3; frame++) MoveAndPlotParticles();
  EXPECT_TRUE(Drawn().empty());
}

}  // namespace
