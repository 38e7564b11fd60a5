// The main window's one view: owner of the frame buffer and of the render
// thread, and where pointer events become pointer state.
#pragma once

#include "Bitmap.h"
#include "OS.h"
#include "View.h"

class BlurView : public BView {
 public:
  // Creates and clears the frame buffer and spawns the render thread,
  // suspended; the first Draw() starts it.
  explicit BlurView(BRect frame);
  // The closing report: stops the render thread, shows the average frame
  // rate and, if asked, opens the home page.
  ~BlurView() override;

  void Draw(BRect updateRect) override;
  void MouseDown(BPoint where) override;
  void MouseUp(BPoint where) override;
  void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;

  // Open to the render thread, which gets the view as its argument.
  BBitmap* bitmap;
  int32 frame_count;     // frames finished; written by the render thread
  bigtime_t start_time;  // when the render thread started
  thread_id thread;      // the render thread
};

// The render thread: frame after frame for the view given as `data`, until
// it is killed.
int32 DoIt(void* data);
