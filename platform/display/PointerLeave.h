// Where every display reports a pointer that leaves a window's content.
#pragma once

#include "Point.h"
#include "SupportDefs.h"

namespace display {

// `where` is the pointer's last position in content coordinates, or its
// real one once it has left. A position outside the content (0 to width,
// 0 to height, right and bottom edges excluded) stays as it is. One inside
// (the real position is not known, or another window covers it) moves
// just past the nearest edge: to -1 on the left and top, to the width or
// the height on the right and bottom; of equal gaps, the first in that
// order.
constexpr BPoint LeavePosition(BPoint where, int32 width, int32 height) {
  const float right = static_cast<float>(width);
  const float bottom = static_cast<float>(height);
  if (!(where.x >= 0 && where.y >= 0 && where.x < right && where.y < bottom)) return where;
  const float gaps[4] = {where.x, where.y, right - where.x, bottom - where.y};
  int nearest = 0;
  for (int side = 1; side < 4; side++)
    if (gaps[side] < gaps[nearest]) nearest = side;
  switch (nearest) {
    case 0:
      return BPoint(-1, where.y);
    case 1:
      return BPoint(where.x, -1);
    case 2:
      return BPoint(right, where.y);
    default:
      return BPoint(where.x, bottom);
  }
}

}  // namespace display
