#include "View.h"

#include <cstring>

#include "Bitmap.h"
#include "Window.h"
#include "kit/Recorder.h"
#include "kit/WindowInternals.h"

BView::BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags)
    : BHandler(name), fFrame(frame), fResizingMode(resizingMode), fFlags(flags) {}

BView::~BView() {
  if (fOwner != nullptr) fOwner->fInternals->Forget(this);
}

void BView::Draw(BRect) {}
void BView::MouseDown(BPoint) {}
void BView::MouseUp(BPoint) {}
void BView::MouseMoved(BPoint, uint32, const BMessage*) {}
void BView::AttachedToWindow() {}
void BView::DetachedFromWindow() {}

void BView::SetViewColor(rgb_color color) { fViewColor = color; }

BRect BView::Bounds() const { return BRect(0, 0, fFrame.Width(), fFrame.Height()); }

void BView::DrawBitmap(const BBitmap* bitmap, BPoint where) {
  if (fOwner == nullptr || bitmap == nullptr || bitmap->Bits() == nullptr) return;
  kit::WindowInternals& window = *fOwner->fInternals;
  // The bitmap's place in window pixels, and the part of it the view shows.
  const int32 x0 = static_cast<int32>(fFrame.left + where.x);
  const int32 y0 = static_cast<int32>(fFrame.top + where.y);
  const kit::PixelArea area =
      window.ClipToView(this, {x0, y0, x0 + bitmap->Width() - 1, y0 + bitmap->Height() - 1});
  if (area.IsEmpty()) return;
  const auto* source = static_cast<const uint8*>(bitmap->Bits());
  const size_t rowBytes = static_cast<size_t>(area.right - area.left + 1) * 4;
  // Rows that are already there are left alone, so the window knows
  // whether the frame changed at no extra cost.
  bool changed = window.pixelsChanged;
  for (int32 y = area.top; y <= area.bottom; y++) {
    const uint8* from =
        source + static_cast<size_t>(y - y0) * bitmap->BytesPerRow() + (area.left - x0) * 4;
    uint8* to = &window.pixels[(static_cast<size_t>(y) * window.width + area.left) * 4];
    if (!changed && std::memcmp(to, from, rowBytes) == 0) continue;
    std::memcpy(to, from, rowBytes);
    changed = true;
  }
  window.pixelsChanged = changed;
  if (changed) window.pixelsDrawn++;
}

void BView::Sync() const {
  if (fOwner == nullptr) return;
  kit::WindowInternals& window = *fOwner->fInternals;
  // Counted before it is shown: whatever ends the program from here on, a
  // frame on the screen is in the recording.
  kit::Recorder::FrameSynced(window);
  window.Present(true);
  // The ghost's or the session's events for the next frame, whatever the
  // display did with this one.
  window.pilot.FrameSynced({window.pixels.data(), window.width, window.height, window.width * 4});
}

void BView::Invalidate() {
  if (fOwner != nullptr) fOwner->PostMessage(_UPDATE_);
}
