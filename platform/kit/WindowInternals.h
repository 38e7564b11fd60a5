// The inside of a window: its views, its content pixels and how they reach
// the display, the routing of its pointer events and their pilot, and the
// body of its thread.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "Display.h"
#include "View.h"
#include "Window.h"
#include "kit/Pilot.h"

namespace kit {

// Brings the window its Host::CheckSession() requests.
constexpr uint32 kMsgCheckSession = '_CKS';

// Window pixels from left to right and top to bottom, both edges included;
// empty when left > right or top > bottom.
struct PixelArea {
  int32 left, top, right, bottom;
  bool IsEmpty() const { return left > right || top > bottom; }
};

struct WindowInternals {
  display::WindowId id = 0;
  BRect frame;
  std::string title;
  window_type type;
  uint32 flags;
  std::vector<BView*> children;

  // The content as the display shows it: blue, green, red, alpha bytes.
  // Drawn into only with the window locked.
  int32 width = 0;
  int32 height = 0;
  std::vector<uint8> pixels;
  // The pixels may differ from those last given to the display.
  bool pixelsChanged = true;
  // Counts the draws that may have changed the pixels, so that whoever
  // hashes them (the recorder) knows when to again.
  uint64 pixelsDrawn = 0;

  bool shown = false;
  bool quitting = false;  // Quit() has run: the thread ends after this message

  // Where the pointer comes from (Pilot.h).
  Pilot pilot;

  // Host::CheckSession()'s requests, for the window's thread; any thread
  // adds to them.
  std::mutex momentsMutex;
  std::vector<display::Host::SessionMoment> moments;

  BView* pointerIn = nullptr;  // view under the pointer, if any
  BView* lastView = nullptr;   // view that last had the pointer
  BView* captured = nullptr;   // view that got the press, until the release

  BView* ViewAt(BPoint where) const;
  // The view a pointer event at `where` goes to.
  BView* PointerTarget(BPoint where) const;
  // Tells each view it is detached and deletes it, last first.
  void DeleteViews();
  // Takes the view out of the window without telling it.
  void Forget(BView* view);
  // `area` clipped to the view's frame and to the content: where the view
  // may draw.
  PixelArea ClipToView(const BView* view, PixelArea area) const;
  void FillViewColor(BView* view);
  void Present(bool frameSync);

  // The window's pilot, for the Host's requests (WindowRegistry.h).
  static Pilot& PilotOf(BWindow* window);
  // The inside of the window, for the registry.
  static WindowInternals& Of(BWindow* window);

  // The body of the window's thread.
  static int32 Loop(void* window);
  static void RoutePointer(BWindow* window, BMessage* message);
  static void Update(BWindow* window);
  // The window's thread, locked: the requests of Host::CheckSession().
  static void CheckSession(BWindow* window);
};

}  // namespace kit
