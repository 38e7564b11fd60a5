/*
 * Ties pointer events and drawing to a render thread that animates particles in one bitmap. The
 * constructor spawns the thread suspended, the first Draw() sets it going, and DoIt() loops until
 * the destructor kills it. The mouse hooks leave state for the next frame's EmitParticles(), and
 * the window lock keeps the two apart.
 */
#include "BlurView.h"

#include <cstdlib>
#include <cstring>

#include "Alert.h"
#include "Blur.h"
#include "ClosingReport.h"
#include "Credits.h"
#include "Render.h"
#include "Roster.h"
#include "Window.h"
#include "truncate.h"

BlurView::BlurView(BRect frame)
    : BView(frame, "View", B_FOLLOW_ALL, B_WILL_DRAW),
      // Defined before the render thread first runs, so that a report made
      // before it ever did shows 0.
      frame_count(0),
      start_time(0) {
  SetViewColor(rgb_color{0, 0, 0, 255});
  // BRect edges are inclusive, so 1 to 320 and 1 to 200 give 320 x 200 pixels, matching
  // kFrameBytes.
  bitmap = new BBitmap(BRect(1, 1, 320, 200), B_RGBA32, false, false);
  std::memset(bitmap->Bits(), 0, kFrameBytes);
  thread = spawn_thread(DoIt, "BlurView", B_DISPLAY_PRIORITY, this);
}

BlurView::~BlurView() {
  // The loop in DoIt() has no exit of its own; killing it first also fixes frame_count for the
  // rate.
  kill_thread(thread);
  const bigtime_t now = system_time();
  const int32 rate = ReportedFrameRate(frame_count, now - start_time);

  char text[kReportSize];
  FormatClosingReport(text, rate);

  char** args = new char*[1];
  args[0] = new char[kHomePageSize];
  std::memcpy(args[0], kHomePage, sizeof kHomePage);

  BAlert* alert =
      new BAlert("Smirrel", text, "Other stuff", "Nice!", nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT);
  const int32 button = alert->Go();
  if (button == 0) be_roster->Launch(B_WEB_BROWSER_SIGNATURE, 1, args, nullptr);

  // Nothing reads these any more; the render thread that used the bitmap
  // has stopped.
  delete[] args[0];
  delete[] args;
  delete bitmap;
}

void BlurView::Draw(BRect) {
  DrawBitmap(bitmap, BPoint(0, 0));
  resume_thread(thread);
}

void BlurView::MouseDown(BPoint where) {
  // Wraps instead of overflowing after 2^31 presses.
  color_scheme = static_cast<int32>(static_cast<uint32>(color_scheme) + 1u);
  mb = 1;
  // About one press in ten starts a burst: mb falls from 10 to 1, giving nine rings unless a
  // release ends it.
  if (std::rand() % 10 == 0) mb = 10;
  mx2 = TruncateToInt32(where.x);
  my2 = TruncateToInt32(where.y);
}

void BlurView::MouseUp(BPoint) { mb = 0; }

void BlurView::MouseMoved(BPoint where, uint32, const BMessage*) {
  mx = TruncateToInt32(where.x);
  my = TruncateToInt32(where.y);
}

int32 DoIt(void* data) {
  BlurView* view = static_cast<BlurView*>(data);
  // Plotting and blurring go through these pointers, which are null until now.
  SetFrameBuffer(view->bitmap->Bits());
  view->frame_count = 0;
  view->start_time = system_time();
  for (;;) {
    view->Window()->Lock();
    EmitParticles(view->frame_count);
    MoveAndPlotParticles();
    BlurFrame(bbuf);
    view->Draw(BRect(0, 0, 320, 200));
    view->Sync();
    view->Window()->Unlock();
    // Wraps instead of overflowing after 2^31 frames.
    view->frame_count = static_cast<int32>(static_cast<uint32>(view->frame_count) + 1u);
  }
  return 0;
}
