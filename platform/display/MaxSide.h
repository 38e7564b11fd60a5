// The longest side, in pixels, of a window or bitmap that the toolkit and
// every display accept: larger frames are clamped to it, larger bitmaps
// refused.
#pragma once

#include "SupportDefs.h"

namespace display {

constexpr int32 kMaxSide = 16384;

}  // namespace display
