// The size of a window's content, in pixels, from its frame: the toolkit
// and every display size a window by this one rule.
#pragma once

#include "MaxSide.h"
#include "Rect.h"

namespace display {

struct ContentSize {
  int32 width;
  int32 height;
};

// One pixel more than the frame's whole width and height (a frame includes
// both its edges), each from 1 to kMaxSide; a frame that is not valid or
// not finite is 1 pixel on that side.
constexpr int32 ContentSide(float from, float to) {
  const float extent = to - from;
  if (!(extent >= 0.0f)) return 1;
  if (extent >= static_cast<float>(kMaxSide - 1)) return kMaxSide;
  return static_cast<int32>(extent) + 1;
}

constexpr ContentSize ContentSizeOf(const BRect& frame) {
  return {ContentSide(frame.left, frame.right), ContentSide(frame.top, frame.bottom)};
}

}  // namespace display
