// A rectangle of four floats that includes both edges: BRect(0, 0, 320, 199)
// is 321 pixels wide and 200 high.
#pragma once

#include <cstdint>

#include "Point.h"

class BRect {
 public:
  float left;
  float top;
  float right;
  float bottom;

  // An empty rectangle: right and bottom lie before left and top, so IsValid() is false and
  // Contains() holds for no point.
  constexpr BRect() : left(0), top(0), right(-1), bottom(-1) {}
  constexpr BRect(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}

  // The distance between the edges, one less than the pixels covered: edges 0 and 319 give 319 for
  // 320 pixels.
  constexpr float Width() const { return right - left; }
  constexpr float Height() const { return bottom - top; }
  constexpr int32_t IntegerWidth() const { return static_cast<int32_t>(right - left); }
  constexpr int32_t IntegerHeight() const { return static_cast<int32_t>(bottom - top); }
  constexpr BPoint LeftTop() const { return BPoint(left, top); }
  constexpr bool IsValid() const { return left <= right && top <= bottom; }
  constexpr bool Contains(BPoint p) const {
    return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom;
  }
  constexpr void OffsetTo(float x, float y) {
    // The far edges move first, as they need the old left and top: 10 to 25 moved to 0 becomes 0
    // to 15.
    right += x - left;
    bottom += y - top;
    left = x;
    top = y;
  }
  constexpr bool operator==(const BRect& other) const = default;
};
