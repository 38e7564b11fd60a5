// The program's frame buffer (Blur.h) as the replay tool writes it: blue,
// green, red, alpha bytes, rows top to bottom with no gap.
#pragma once

#include <cstddef>

#include "Blur.h"

namespace replay {

constexpr int kWidth = kFrameWidth;
constexpr int kHeight = kFrameHeight;
constexpr size_t kFrameBytes = size_t{kWidth} * kHeight * 4;

}  // namespace replay
