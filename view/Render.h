// The render loop's data and the steps of one frame.
#pragma once

#include "SupportDefs.h"
#include "linklist.h"

// One live particle: a plain 32-byte record.
struct Particle {
  float x;       // column, growing to the right
  float y;       // row, growing downward
  float vx;      // pixels per frame
  float vy;      // pixels per frame, positive downward
  float weight;  // factor of gravity; 0 also means the age limit applies
  uint32 color;  // pixel word: blue, green, red, alpha bytes
  int32 age;     // passes survived
  int32 orbit;   // 1 for ring particles, which draw a satellite pixel
};
static_assert(sizeof(Particle) == 32);

// Pointer state: written by the view's hooks, read by the render loop (which
// also counts mb down), always under the window lock.
extern int32 mx, my;        // last moved position (initially the centre)
extern int32 mb;            // 0: no button; 1: held; 10..2: burst frames left + 1
extern int32 mx2, my2;      // last press position
extern int32 color_scheme;  // presses so far

// The frame buffer, set up once when the render thread starts: the pixels
// as words, and the blue, green and red byte of pixel 0.
extern uint32* pic;
extern uint8* rbuf;
extern uint8* gbuf;
extern uint8* bbuf;

// The live particles, newest first. The render thread's alone.
extern Linklist particles;

// Back to the state the program starts in: the pointer state's initial
// values and no particles (each one freed). For whoever runs the program or
// its frames more than once in a process; never while a render thread runs.
void ResetRenderState();
// The number of live particles.
int64 CountLiveParticles();

// Points pic, rbuf, gbuf and bbuf at the frame buffer's pixels.
void SetFrameBuffer(void* bits);

// Steps of one frame, with the window locked. The frame's emission: white
// working colour, then, while a button is held, a moving particle, a ring
// during a burst (counting mb down) and in every third frame a resting one.
void EmitParticles(int32 frame_count);
// Moves, culls and plots every particle: one pass over `particles`.
void MoveAndPlotParticles();

// The pixel word with these bytes, in the frame buffer's byte order.
uint32 PixelWord(uint8 blue, uint8 green, uint8 red, uint8 alpha);
// The alpha byte of particle colours (nothing reads it; drawn pixels are
// opaque).
constexpr uint8 kParticleAlpha = 255;
