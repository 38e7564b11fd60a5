#include "View.h"

#include <algorithm>
#include <cstring>

#include "Bitmap.h"
#include "Window.h"
#include "kit/Recorder.h"
#include "kit/WindowState.h"

BView::BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags)
    : BHandler(name), fFrame(frame), fResizingMode(resizingMode), fFlags(flags) {}

BView::~BView() {
  if (fOwner != nullptr) fOwner->fWindowState->Forget(this);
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
  kit::WindowState& window = *fOwner->fWindowState;
  // The destination in window pixels, clipped to the view and the window.
  const int32 x0 = static_cast<int32>(fFrame.left + where.x);
  const int32 y0 = static_cast<int32>(fFrame.top + where.y);
  const int32 left = std::max({x0, static_cast<int32>(fFrame.left), 0});
  const int32 top = std::max({y0, static_cast<int32>(fFrame.top), 0});
  const int32 right =
      std::min({x0 + bitmap->Width() - 1, static_cast<int32>(fFrame.right), window.width - 1});
  const int32 bottom =
      std::min({y0 + bitmap->Height() - 1, static_cast<int32>(fFrame.bottom), window.height - 1});
  if (left > right || top > bottom) return;
  const auto* source = static_cast<const uint8*>(bitmap->Bits());
  const size_t rowBytes = static_cast<size_t>(right - left + 1) * 4;
  // Rows that are already there are left alone, so the window knows
  // whether the frame changed at no extra cost.
  bool changed = window.pixelsChanged;
  for (int32 y = top; y <= bottom; y++) {
    const uint8* from =
        source + static_cast<size_t>(y - y0) * bitmap->BytesPerRow() + (left - x0) * 4;
    uint8* to = &window.pixels[(static_cast<size_t>(y) * window.width + left) * 4];
    if (!changed && std::memcmp(to, from, rowBytes) == 0) continue;
    std::memcpy(to, from, rowBytes);
    changed = true;
  }
  window.pixelsChanged = changed;
}

void BView::Sync() const {
  if (fOwner == nullptr) return;
  fOwner->fWindowState->Present(true);
  kit::Recorder::FrameSynced(*fOwner->fWindowState);
}

void BView::Invalidate() {
  if (fOwner != nullptr) fOwner->PostMessage(_UPDATE_);
}
