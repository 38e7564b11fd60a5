/*
 * Allocates pixels for the two 32-bit color spaces, four bytes each; other spaces, invalid bounds
 * and oversized sides allocate nothing.
 */
#include "Bitmap.h"

#include <cstdlib>

#include "MaxSide.h"

BBitmap::BBitmap(BRect bounds, color_space space, bool, bool) : fBounds(bounds), fSpace(space) {
  if (space != B_RGBA32 && space != B_RGB32) return;
  if (!bounds.IsValid() || bounds.Width() >= display::kMaxSide ||
      bounds.Height() >= display::kMaxSide)
    return;
  // Bounds include both edges: a width of 9 gives 10 pixels and 40 bytes a row.
  fWidth = bounds.IntegerWidth() + 1;
  fHeight = bounds.IntegerHeight() + 1;
  fBytesPerRow = fWidth * 4;
  // Aligned so that the pixels can be read in whole vector registers.
  const size_t size = (static_cast<size_t>(fBytesPerRow) * fHeight + 63) / 64 * 64;
  fBits = std::aligned_alloc(64, size);
  if (fBits == nullptr) fWidth = fHeight = fBytesPerRow = 0;
}

BBitmap::~BBitmap() { std::free(fBits); }
