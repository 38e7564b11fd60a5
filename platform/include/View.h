// A view: a rectangle of a window that draws and gets the pointer.
#pragma once

#include "GraphicsDefs.h"
#include "Handler.h"
#include "Rect.h"

class BBitmap;
class BWindow;

namespace kit {
struct WindowInternals;
}

class BView : public BHandler {
 public:
  BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags);
  ~BView() override;

  // Hooks, on the window's thread with the window locked.
  virtual void Draw(BRect updateRect);
  virtual void MouseDown(BPoint where);
  virtual void MouseUp(BPoint where);
  virtual void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage);
  virtual void AttachedToWindow();
  virtual void DetachedFromWindow();

  // The colour the window fills the view with before Draw().
  virtual void SetViewColor(rgb_color color);
  rgb_color ViewColor() const { return fViewColor; }

  BWindow* Window() const { return fOwner; }
  BRect Frame() const { return fFrame; }  // in the window's coordinates
  BRect Bounds() const;                   // origin (0, 0)
  uint32 ResizingMode() const { return fResizingMode; }
  uint32 Flags() const { return fFlags; }

  // With the window locked. Copies the bitmap into the window's content at
  // `where` (view coordinates), clipped to the view.
  void DrawBitmap(const BBitmap* bitmap, BPoint where);
  // With the window locked. Returns once what was drawn so far is shown.
  void Sync() const;
  // Asks the window for an update of the view.
  void Invalidate();

 private:
  friend class BWindow;
  friend struct kit::WindowInternals;
  BWindow* fOwner = nullptr;
  BRect fFrame;
  uint32 fResizingMode;
  uint32 fFlags;
  rgb_color fViewColor = {255, 255, 255, 255};
};
