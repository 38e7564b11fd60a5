// A window's frames into its framebuffer: the rows of a frame that differ
// from what a framebuffer shows, and the copy of rows at a whole-number
// scale into a framebuffer of 32-bit pixels. Plain memory, no SDL, so that
// the arithmetic can be checked byte by byte.
#pragma once

#include <cstdint>

#include "Display.h"
#include "FramePlacement.h"

namespace display {

// Pixels [left, right) x [top, bottom).
struct PixelRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  bool Empty() const { return left >= right || top >= bottom; }
  // The smallest rectangle that holds both.
  PixelRect United(const PixelRect& other) const;
  bool operator==(const PixelRect&) const = default;
};

// A framebuffer of 4-byte pixels, blue, green, red and an unused byte (the
// frame's own byte order, which is XRGB8888 in a little-endian word).
struct Framebuffer {
  uint8_t* pixels;
  int width;
  int height;
  int pitch;  // bytes a row
};

// All of the frame's pixels.
inline PixelRect WholeFrame(const PixelView& frame) { return {0, 0, frame.width, frame.height}; }

// The framebuffer's pixels that `area` of the frame covers at `place`.
PixelRect ScaledRect(const PixelRect& area, const FramePlacement& place);

// The rows of `frame` that `shown` does not show at `place` (each of a
// row's pixels against the top-left pixel of its square), as whole rows:
// from the first that differs to the last. Of a frame that does not fit,
// only the part that does counts.
PixelRect ChangedRows(const PixelView& frame, const FramePlacement& place,
                      const Framebuffer& shown);

// The same, and the rows that differ copied into `target` on the way.
PixelRect CopyChangedRows(const PixelView& frame, const FramePlacement& place,
                          const Framebuffer& target);

// Copies `area` of `frame` into `target` at `place`, each pixel a square of
// place.factor pixels a side; what falls outside `target` is left out.
void CopyScaled(const PixelView& frame, const PixelRect& area, const FramePlacement& place,
                const Framebuffer& target);

// Fills `target` with black.
void FillBlack(const Framebuffer& target);

}  // namespace display
