// A point: two floats, x to the right and y downward.
#pragma once

class BPoint {
 public:
  float x;
  float y;

  constexpr BPoint() : x(0), y(0) {}
  constexpr BPoint(float x, float y) : x(x), y(y) {}

  constexpr bool operator==(const BPoint& other) const = default;
  constexpr BPoint operator-(const BPoint& other) const { return BPoint(x - other.x, y - other.y); }
  constexpr BPoint operator+(const BPoint& other) const { return BPoint(x + other.x, y + other.y); }
};
