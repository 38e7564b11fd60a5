#include "FrameCopy.h"

#include <algorithm>
#include <cstring>

namespace display {
namespace {

uint32_t PixelAt(const uint8_t* row, int x) {
  uint32_t pixel;
  std::memcpy(&pixel, row + x * 4, 4);
  return pixel;
}

}  // namespace

PixelRect PixelRect::United(const PixelRect& other) const {
  if (Empty()) return other;
  if (other.Empty()) return *this;
  return {std::min(left, other.left), std::min(top, other.top), std::max(right, other.right),
          std::max(bottom, other.bottom)};
}

PixelRect ShownFrame::Take(const PixelView& frame) {
  const size_t rowBytes = static_cast<size_t>(frame.width) * 4;
  const PixelRect whole{0, 0, frame.width, frame.height};
  if (frame.width != fWidth || frame.height != fHeight) {
    fWidth = frame.width;
    fHeight = frame.height;
    fPixels.resize(rowBytes * frame.height);
    for (int y = 0; y < frame.height; y++)
      std::memcpy(&fPixels[y * rowBytes], frame.bits + y * frame.bytesPerRow, rowBytes);
    return whole;
  }
  PixelRect changed;
  for (int y = 0; y < frame.height; y++) {
    const uint8_t* now = frame.bits + y * frame.bytesPerRow;
    uint8_t* was = &fPixels[y * rowBytes];
    if (std::memcmp(now, was, rowBytes) == 0) continue;
    int left = 0, right = frame.width;
    while (PixelAt(now, left) == PixelAt(was, left)) left++;
    while (PixelAt(now, right - 1) == PixelAt(was, right - 1)) right--;
    changed = changed.United({left, y, right, y + 1});
    std::memcpy(was + left * 4, now + left * 4, static_cast<size_t>(right - left) * 4);
  }
  return changed;
}

PixelView ShownFrame::View() const { return {fPixels.data(), fWidth, fHeight, fWidth * 4}; }

PixelRect ScaledRect(const PixelRect& area, const FramePlacement& place) {
  return {place.x + area.left * place.factor, place.y + area.top * place.factor,
          place.x + area.right * place.factor, place.y + area.bottom * place.factor};
}

void CopyScaled(const PixelView& frame, const PixelRect& area, const FramePlacement& place,
                const Framebuffer& target) {
  const int factor = place.factor;
  // The part of the frame that lands in the target.
  const int left = std::max({area.left, 0, (-place.x + factor - 1) / factor});
  const int top = std::max({area.top, 0, (-place.y + factor - 1) / factor});
  const int right = std::min({area.right, frame.width, (target.width - place.x) / factor});
  const int bottom = std::min({area.bottom, frame.height, (target.height - place.y) / factor});
  if (left >= right || top >= bottom) return;
  const size_t spanBytes = static_cast<size_t>(right - left) * factor * 4;
  for (int y = top; y < bottom; y++) {
    const uint8_t* from = frame.bits + static_cast<size_t>(y) * frame.bytesPerRow + left * 4;
    uint8_t* first = target.pixels + static_cast<size_t>(place.y + y * factor) * target.pitch +
                     static_cast<size_t>(place.x + left * factor) * 4;
    if (factor == 1) {
      std::memcpy(first, from, spanBytes);
      continue;
    }
    // One row widened, then copied to the rows below it.
    auto* to = reinterpret_cast<uint32_t*>(first);
    for (int x = 0; x < right - left; x++) {
      uint32_t pixel;
      std::memcpy(&pixel, from + x * 4, 4);
      std::fill_n(to + x * factor, factor, pixel);
    }
    for (int copy = 1; copy < factor; copy++)
      std::memcpy(first + static_cast<size_t>(copy) * target.pitch, first, spanBytes);
  }
}

void FillBlack(const Framebuffer& target) {
  for (int y = 0; y < target.height; y++)
    std::memset(target.pixels + static_cast<size_t>(y) * target.pitch, 0,
                static_cast<size_t>(target.width) * 4);
}

}  // namespace display
