// The blur as the plain loop of its rule, one channel byte at a time: the
// model the fast BlurFrame is checked against and the benchmark baseline.
#pragma once

#include "Blur.h"
#include "SupportDefs.h"

inline void ReferenceBlurFrame(uint8* pixels) {
  uint8* rbuf = pixels + 2;
  uint8* gbuf = pixels + 1;
  uint8* bbuf = pixels;
  for (int32 i = kFirstPlottable; i < kEndPlottable; i++) {
    const int32 below = 4 * (i + kFrameWidth);
    const int32 above = 4 * (i - kFrameWidth);
    const int32 left = 4 * (i - 1);
    const int32 right = 4 * (i + 1);
    const int32 self = 4 * i;
    rbuf[self] = static_cast<uint8>((rbuf[below] + rbuf[above] + rbuf[left] + rbuf[right]) >> 2);
    gbuf[self] = static_cast<uint8>((gbuf[below] + gbuf[above] + gbuf[left] + gbuf[right]) >> 2);
    bbuf[self] = static_cast<uint8>((bbuf[below] + bbuf[above] + bbuf[left] + bbuf[right]) >> 2);
  }
}
