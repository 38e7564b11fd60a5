/*
 * Brings a framebuffer up to date with a frame drawn at a whole-number scale, touching only rows
 * that differ. The framebuffer itself is the record of what was last shown: rows are compared with
 * its pixels, so it must still hold the earlier picture. Both sides use 4 bytes a pixel. Areas are
 * in frame pixels until ScaledRect() turns them into framebuffer pixels.
 */
#include "FrameCopy.h"

#include <algorithm>
#include <cstring>

namespace display {
namespace {

const uint8_t* FrameRow(const PixelView& frame, int y) {
  return frame.bits + static_cast<size_t>(y) * frame.bytesPerRow;
}

uint8_t* ShownRow(const Framebuffer& shown, const FramePlacement& place, int y) {
  return shown.pixels + static_cast<size_t>(place.y + y * place.factor) * shown.pitch +
         static_cast<size_t>(place.x) * 4;
}

// The columns and rows of the frame that land in `shown` at `place`: all,
// unless the framebuffer is smaller than the frame there.
struct Visible {
  int width;
  int height;
};

Visible VisiblePart(const PixelView& frame, const FramePlacement& place, const Framebuffer& shown) {
  // Counts whole blocks only: with 1000 pixels, x at 100 and factor 3, 900 / 3 = 300 columns fit.
  // A place beyond the edge gives a negative number, clamped to 0.
  return {std::clamp((shown.width - place.x) / place.factor, 0, frame.width),
          std::clamp((shown.height - place.y) / place.factor, 0, frame.height)};
}

// Whether row `y` of the frame is what `shown` shows of its first `width`
// pixels.
bool RowShown(const PixelView& frame, const FramePlacement& place, const Framebuffer& shown, int y,
              int width) {
  const uint8_t* now = FrameRow(frame, y);
  const uint8_t* was = ShownRow(shown, place, y);
  if (place.factor == 1) return std::memcmp(now, was, static_cast<size_t>(width) * 4) == 0;
  // One pixel stands for its whole block: only the top left one is compared. That holds as long as
  // blocks are written whole, as CopyScaled() does.
  const size_t step = static_cast<size_t>(place.factor) * 4;
  for (int x = 0; x < width; x++)
    if (std::memcmp(now + x * 4, was + x * step, 4) != 0) return false;
  return true;
}

}  // namespace

PixelRect PixelRect::United(const PixelRect& other) const {
  // An empty rectangle must not stretch the result, whatever its edges are.
  if (Empty()) return other;
  if (other.Empty()) return *this;
  return {std::min(left, other.left), std::min(top, other.top), std::max(right, other.right),
          std::max(bottom, other.bottom)};
}

PixelRect ScaledRect(const PixelRect& area, const FramePlacement& place) {
  // Right and bottom stay exclusive: columns 2 to 5 at factor 3 and x 10 become 16 to 25.
  return {place.x + area.left * place.factor, place.y + area.top * place.factor,
          place.x + area.right * place.factor, place.y + area.bottom * place.factor};
}

PixelRect ChangedRows(const PixelView& frame, const FramePlacement& place,
                      const Framebuffer& shown) {
  const Visible visible = VisiblePart(frame, place, shown);
  // Closes in from both ends, so unchanged rows in between are included: if rows 3 and 7 differ,
  // the result is 3 to 8. If none differs, top meets bottom and the result is empty.
  int top = 0, bottom = visible.height;
  while (top < bottom && RowShown(frame, place, shown, top, visible.width)) top++;
  while (bottom > top && RowShown(frame, place, shown, bottom - 1, visible.width)) bottom--;
  return top < bottom ? PixelRect{0, top, frame.width, bottom} : PixelRect{};
}

PixelRect CopyChangedRows(const PixelView& frame, const FramePlacement& place,
                          const Framebuffer& target) {
  const Visible visible = VisiblePart(frame, place, target);
  PixelRect changed;
  for (int y = 0; y < visible.height; y++) {
    // Compared before the copy, which makes the two equal and so wipes out the difference. Unlike
    // the returned area, the copying skips unchanged rows in the middle.
    if (RowShown(frame, place, target, y, visible.width)) continue;
    const PixelRect row{0, y, frame.width, y + 1};
    CopyScaled(frame, row, place, target);
    changed = changed.United(row);
  }
  return changed;
}

void CopyScaled(const PixelView& frame, const PixelRect& area, const FramePlacement& place,
                const Framebuffer& target) {
  const int factor = place.factor;
  // The part of the frame that lands in the target.
  const int left = std::max({area.left, 0, (-place.x + factor - 1) / factor});
  // Rounded up, so that a block cut by the upper edge is left out: at y -5 and factor 3, (5 + 2) /
  // 3 = 2, as row 1 would start at -2.
  const int top = std::max({area.top, 0, (-place.y + factor - 1) / factor});
  // Rounded down, for the same reason at the far edge.
  const int right = std::min({area.right, frame.width, (target.width - place.x) / factor});
  const int bottom = std::min({area.bottom, frame.height, (target.height - place.y) / factor});
  // Also keeps a negative width from becoming a huge size_t below.
  if (left >= right || top >= bottom) return;
  const size_t spanBytes = static_cast<size_t>(right - left) * factor * 4;
  for (int y = top; y < bottom; y++) {
    const uint8_t* from = FrameRow(frame, y) + left * 4;
    uint8_t* first = ShownRow(target, place, y) + static_cast<size_t>(left) * factor * 4;
    if (factor == 1) {
      std::memcpy(first, from, spanBytes);
      continue;
    }
    // One row widened, then copied to the rows below it.
    auto* to = reinterpret_cast<uint32_t*>(first);
    // The memcpy lets the source be unaligned; the target is written as uint32_t and has to be
    // aligned for it.
    for (int x = 0; x < right - left; x++) {
      uint32_t pixel;
      std::memcpy(&pixel, from + x * 4, 4);
      std::fill_n(to + x * factor, factor, pixel);
    }
    // Starts at 1, since the first row is already in place: factor 3 makes two copies.
    for (int copy = 1; copy < factor; copy++)
      std::memcpy(first + static_cast<size_t>(copy) * target.pitch, first, spanBytes);
  }
}

void FillBlack(const Framebuffer& target) {
  // Goes row by row because pitch may exceed the width; bytes past the width are left alone.
  for (int y = 0; y < target.height; y++)
    std::memset(target.pixels + static_cast<size_t>(y) * target.pitch, 0,
                static_cast<size_t>(target.width) * 4);
}

}  // namespace display
