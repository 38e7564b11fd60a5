// An off-screen bitmap. B_RGBA32 pixels are four bytes (blue, green, red,
// alpha), rows top to bottom with no gap between them.
#pragma once

#include "GraphicsDefs.h"
#include "Rect.h"

class BBitmap {
 public:
  // bounds include both edges: BRect(1, 1, 320, 200) is 320 x 200 pixels.
  // Only B_RGBA32 and B_RGB32 are supported; others fail InitCheck().
  BBitmap(BRect bounds, color_space space, bool acceptsViews = false, bool needsContiguous = false);
  ~BBitmap();
  BBitmap(const BBitmap&) = delete;
  BBitmap& operator=(const BBitmap&) = delete;

  status_t InitCheck() const { return fBits ? B_OK : B_BAD_VALUE; }
  // The pixels: writable from any thread, 64-byte aligned, fixed for the
  // bitmap's life. Null when InitCheck() fails.
  void* Bits() const { return fBits; }
  int32 BitsLength() const { return fBytesPerRow * fHeight; }
  int32 BytesPerRow() const { return fBytesPerRow; }
  BRect Bounds() const { return fBounds; }
  color_space ColorSpace() const { return fSpace; }
  int32 Width() const { return fWidth; }    // pixels
  int32 Height() const { return fHeight; }  // pixels

 private:
  BRect fBounds;
  color_space fSpace;
  int32 fWidth = 0;
  int32 fHeight = 0;
  int32 fBytesPerRow = 0;
  void* fBits = nullptr;
};
