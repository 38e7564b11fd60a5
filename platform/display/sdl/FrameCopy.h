// A window's frames into its framebuffer: what changed since the frame
// shown last, and the copy of that part at a whole-number scale into a
// framebuffer of 32-bit pixels. Plain memory, no SDL, so that the
// arithmetic can be checked byte by byte.
#pragma once

#include <cstdint>
#include <vector>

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

// The frame shown last, kept to tell what the next one changes.
class ShownFrame {
 public:
  // Keeps `frame` as the one shown now and returns where it differs from
  // the one before: all of it the first time, or when the size changed.
  PixelRect Take(const PixelView& frame);
  // Forgets the frame: the next Take() returns all of it.
  void Forget() { fWidth = fHeight = 0; }
  // The frame kept, rows of Width() * 4 bytes.
  PixelView View() const;

 private:
  std::vector<uint8_t> fPixels;
  int fWidth = 0;
  int fHeight = 0;
};

// A framebuffer of 4-byte pixels, blue, green, red and an unused byte (the
// frame's own byte order, which is XRGB8888 in a little-endian word).
struct Framebuffer {
  uint8_t* pixels;
  int width;
  int height;
  int pitch;  // bytes a row
};

// The framebuffer's pixels that `area` of the frame covers at `place`.
PixelRect ScaledRect(const PixelRect& area, const FramePlacement& place);

// Copies `area` of `frame` into `target` at `place`, each pixel a square of
// place.factor pixels a side; what falls outside `target` is left out.
void CopyScaled(const PixelView& frame, const PixelRect& area, const FramePlacement& place,
                const Framebuffer& target);

// Fills `target` with black.
void FillBlack(const Framebuffer& target);

}  // namespace display
