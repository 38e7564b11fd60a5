#include "Render.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Blur.h"
#include "truncate.h"

namespace {
// Where the pointer is taken to be before it has moved: the centre.
constexpr int32 kCentreX = 160;
constexpr int32 kCentreY = 100;
}  // namespace

int32 mx = kCentreX, my = kCentreY;
int32 mb = 0;
int32 mx2 = kCentreX, my2 = kCentreY;
int32 color_scheme = 0;

uint32* pic = nullptr;
uint8* rbuf = nullptr;
uint8* gbuf = nullptr;
uint8* bbuf = nullptr;

Linklist particles;

namespace {

// The render thread's working colour.
uint32 working_color = 0;

const uint32 kWhite = PixelWord(255, 255, 255, kParticleAlpha);

// The colour of scheme s (0, 1 or 2) with r the random draw.
uint32 SchemeColor(int32 s, int r) {
  const uint8 random = static_cast<uint8>(r % 155 + 100);
  switch (s) {
    case 0:
      return PixelWord(0, random, 255, kParticleAlpha);
    case 1:
      return PixelWord(random, 0, 255, kParticleAlpha);
    default:
      return PixelWord(255, random, 0, kParticleAlpha);
  }
}

// One of -1.00, -0.98, ..., +0.98 from a random draw.
float RandomVelocity(int n) { return static_cast<float>((n % 100) / 50.0 - 1.0); }

Particle* NewParticle(float x, float y, float vx, float vy, float weight, int32 orbit) {
  Particle* particle = new Particle;
  *particle = Particle{x, y, vx, vy, weight, working_color, 0, orbit};
  return particle;
}

// Writes pixel (c, r) if it lies in rows 1 to 198 of the buffer. Column and
// row meet only in the linear index, which is formed in 64 bits so that no
// far-off position can wrap into the buffer.
inline void Plot(int32 c, int32 r, uint32 color) {
  const int64 i = static_cast<int64>(c) + int64{kFrameWidth} * r;
  if (i >= kFirstPlottable && i < kEndPlottable) pic[i] = color;
}

void PlotParticle(const Particle& p) {
  const int32 left = TruncateToInt32(p.x);
  const int32 top = TruncateToInt32(p.y);
  // x + 1 and y + 1 are exact in double; truncating them is not the same as
  // adding 1 to the truncated value (for -1 < y < 0 both rows are 0).
  const int32 right = TruncateToInt32(static_cast<double>(p.x) + 1.0);
  const int32 bottom = TruncateToInt32(static_cast<double>(p.y) + 1.0);
  Plot(left, top, p.color);
  Plot(right, top, p.color);
  Plot(left, bottom, p.color);
  Plot(right, bottom, p.color);
  if (p.orbit != 0) {
    const double angle = p.age / 10.0;
    Plot(TruncateToInt32(p.x + std::cos(angle) * 10.0),
         TruncateToInt32(p.y + std::sin(angle) * 10.0), p.color);
  }
}

bool Leaves(const Particle& p) {
  return p.y >= 200.0f || p.x < 0.0f || p.x >= 320.0f || (p.weight == 0.0f && p.age > 200);
}

}  // namespace

uint32 PixelWord(uint8 blue, uint8 green, uint8 red, uint8 alpha) {
  const uint8 bytes[4] = {blue, green, red, alpha};
  uint32 word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

void ResetRenderState() {
  mx = kCentreX, my = kCentreY;
  mb = 0;
  mx2 = kCentreX, my2 = kCentreY;
  color_scheme = 0;
  particles.Access();
  while (particles.Loop()) {
    delete static_cast<Particle*>(particles.GetData());
    particles.RemoveCurrent();
  }
}

int64 CountLiveParticles() {
  int64 count = 0;
  for (const TDLINK* node = particles.first; node != nullptr; node = node->next) count++;
  return count;
}

void SetFrameBuffer(void* bits) {
  pic = static_cast<uint32*>(bits);
  rbuf = static_cast<uint8*>(bits) + 2;
  gbuf = static_cast<uint8*>(bits) + 1;
  bbuf = static_cast<uint8*>(bits);
}

void EmitParticles(int32 frame_count) {
  working_color = kWhite;
  if (mb == 0) return;

  // color_scheme only grows, but wraps after 2^31 presses: keep s in 0..2.
  working_color = SchemeColor((color_scheme % 3 + 3) % 3, std::rand());

  const float x = static_cast<float>(mx);
  const float y = static_cast<float>(my);
  {
    const int vxDraw = std::rand();
    const int vyDraw = std::rand();
    particles.Add(NewParticle(x, y, RandomVelocity(vxDraw), RandomVelocity(vyDraw), 1.0f, 0));
  }

  if (mb > 1) {
    // The step is 0.628, not 2 pi / 10: the last gap is a little wider.
    for (int i = 0; i < 10; i++) {
      const double angle = 0.628 * i;
      particles.Add(NewParticle(static_cast<float>(mx2), static_cast<float>(my2),
                                static_cast<float>(std::cos(angle)),
                                static_cast<float>(std::sin(angle)), 1.0f, 1));
    }
    mb = mb - 1;
  }

  working_color = kWhite;
  if (frame_count % 3 == 0) particles.Add(NewParticle(x, y, 0.0f, 0.0f, 0.0f, 0));
}

void MoveAndPlotParticles() {
  particles.Access();
  while (particles.Loop()) {
    Particle* p = static_cast<Particle*>(particles.GetData());
    // Each step in double from the stored floats, stored back as float;
    // y moves with the velocity from before this frame's gravity.
    p->x = static_cast<float>(static_cast<double>(p->x) + p->vx);
    p->y = static_cast<float>(static_cast<double>(p->y) + p->vy);
    p->vy = static_cast<float>(static_cast<double>(p->vy) + 0.01 * p->weight);
    const bool leaves = Leaves(*p);
    if (!leaves) PlotParticle(*p);
    p->age = static_cast<int32>(static_cast<uint32>(p->age) + 1u);
    if (leaves) {
      particles.RemoveCurrent();
      delete p;
    }
  }
}
