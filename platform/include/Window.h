// A window: a looper with a thread of its own, a content area and views.
#pragma once

#include <vector>

#include "InterfaceDefs.h"
#include "Looper.h"
#include "Rect.h"

class BView;

namespace kit {
struct WindowInternals;
}

class BWindow : public BLooper {
 public:
  // Any thread. frame: the content area in screen coordinates, edges
  // included. The window stays hidden, with no thread, until Show().
  BWindow(BRect frame, const char* title, window_type type, uint32 flags,
          uint32 workspace = B_CURRENT_WORKSPACE);
  // Only the window's own thread deletes a window, after Quit().
  ~BWindow() override;

  // The window is locked or not yet shown. The window owns the child and
  // deletes it with itself.
  void AddChild(BView* child, BView* before = nullptr);
  bool RemoveChild(BView* child);
  BView* ChildAt(int32 index) const;
  int32 CountChildren() const;

  // Opens the window on the display, asks for its first update and starts
  // its thread. Once.
  virtual void Show();
  // The window's thread, locked: closes the window, deletes its views (their
  // destructors run here, with the window locked), then the window itself.
  virtual void Quit();

  BRect Bounds() const;  // content area, origin (0, 0)
  BRect Frame() const;   // content area on screen
  const char* Title() const;
  uint32 Flags() const;
  window_type Type() const;

  void DispatchMessage(BMessage* message, BHandler* target) override;

 private:
  friend class BView;
  friend struct kit::WindowInternals;
  kit::WindowInternals* fInternals;
};
