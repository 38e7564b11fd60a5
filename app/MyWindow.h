// The main window: titled, closable and movable, neither resizable nor
// zoomable, filled by one BlurView.
#pragma once

#include "BlurView.h"
#include "Window.h"

class MyWindow : public BWindow {
 public:
  explicit MyWindow(BRect frame);
  // Closing the window quits the application.
  bool QuitRequested() override;

  BlurView* view;
};
