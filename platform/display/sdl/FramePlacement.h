// Where a frame goes in a window's drawable: the largest whole-number
// scale that fits, centred, the rest black. Plain arithmetic.
#pragma once

#include <algorithm>

namespace display {

struct FramePlacement {
  int factor = 1;  // drawable pixels per frame pixel
  int x = 0;       // the frame's upper-left corner in the drawable
  int y = 0;
};

inline FramePlacement PlaceFrame(int drawableWidth, int drawableHeight, int width, int height) {
  FramePlacement place;
  if (width <= 0 || height <= 0) return place;
  place.factor = std::max(1, std::min(drawableWidth / width, drawableHeight / height));
  place.x = std::max(0, (drawableWidth - width * place.factor) / 2);
  place.y = std::max(0, (drawableHeight - height * place.factor) / 2);
  return place;
}

}  // namespace display
