// The in-place blur of the frame buffer.
#pragma once

#include "SupportDefs.h"

// Frame buffer geometry: 320 x 200 pixels of 4 bytes (blue, green, red,
// alpha), 1280 bytes a row with no gap.
constexpr int32 kFrameWidth = 320;
constexpr int32 kFrameHeight = 200;
constexpr int32 kFramePixels = kFrameWidth * kFrameHeight;
constexpr int32 kFrameBytes = kFramePixels * 4;
// Rows 0 and 199 are never written: pixel indices [320, 63680) are.
constexpr int32 kFirstPlottable = kFrameWidth;
constexpr int32 kEndPlottable = kFramePixels - kFrameWidth;

// Blurs the frame buffer that starts at `pixels` in place: for every pixel
// i of rows 1 to 198, in ascending order, and for each i its red, green and
// blue byte in that order, the byte becomes the sum of the same byte of
// pixels i + 320, i - 320, i - 1 and i + 1, shifted right by 2. Neighbours
// go by linear index, so the left and upper ones are already this pass's
// values. Alpha bytes and rows 0 and 199 are read only.
void BlurFrame(uint8* pixels);

// The code paths BlurFrame picks from, for tests and benchmarks: 0 is the
// portable loop, 1 SSE2, 2 AVX2. A path the CPU lacks is not available.
constexpr int32 kBlurPathCount = 3;
bool BlurPathAvailable(int32 path);
// Blurs with the given path, which must be available.
void BlurFrameOnPath(int32 path, uint8* pixels);
