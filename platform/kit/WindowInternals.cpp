// The inside of a window: view lookup and pointer routing, the content
// pixels and how they reach the display, and the window's thread.
#include "kit/WindowInternals.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "kernel/Interruptible.h"
#include "kit/LooperState.h"
#include "kit/MainThread.h"
#include "kit/Recorder.h"

namespace kit {

BView* WindowInternals::ViewAt(BPoint where) const {
  for (auto it = children.rbegin(); it != children.rend(); ++it)
    if ((*it)->Frame().Contains(where)) return *it;
  return nullptr;
}

// A press goes to the view under the pointer, and every pointer event
// until the release to that view. An event outside every view goes to the
// view that last had the pointer (the first child before any had it): a
// display reports such events only while a button is held or as the
// pointer leaves.
BView* WindowInternals::PointerTarget(BPoint where) const {
  if (captured != nullptr) return captured;
  if (BView* view = ViewAt(where)) return view;
  if (lastView != nullptr) return lastView;
  return children.empty() ? nullptr : children.front();
}

void WindowInternals::DeleteViews() {
  // Each view is still attached while its destructor runs (a view's threads
  // may read Window() until that destructor has stopped them); ~BView
  // detaches it.
  while (!children.empty()) {
    BView* view = children.back();
    view->DetachedFromWindow();
    delete view;
  }
}

void WindowInternals::Forget(BView* view) {
  children.erase(std::find(children.begin(), children.end(), view));
  view->fOwner = nullptr;
  if (pointerIn == view) pointerIn = nullptr;
  if (lastView == view) lastView = nullptr;
  if (captured == view) captured = nullptr;
}

PixelArea WindowInternals::ClipToView(const BView* view, PixelArea area) const {
  const BRect frame = view->Frame();
  return {std::max({area.left, static_cast<int32>(frame.left), 0}),
          std::max({area.top, static_cast<int32>(frame.top), 0}),
          std::min({area.right, static_cast<int32>(frame.right), width - 1}),
          std::min({area.bottom, static_cast<int32>(frame.bottom), height - 1})};
}

void WindowInternals::FillViewColor(BView* view) {
  const PixelArea area = ClipToView(view, {0, 0, width - 1, height - 1});
  const rgb_color color = view->ViewColor();
  const uint8 pixel[4] = {color.blue, color.green, color.red, color.alpha};
  if (!area.IsEmpty()) pixelsChanged = true, pixelsDrawn++;
  for (int32 y = area.top; y <= area.bottom; y++)
    for (int32 x = area.left; x <= area.right; x++)
      std::memcpy(&pixels[(static_cast<size_t>(y) * width + x) * 4], pixel, 4);
}

void WindowInternals::Present(bool frameSync) {
  if (!shown || quitting) return;
  const display::PixelView view{pixels.data(), width, height, width * 4};
  const display::WindowId window = id;
  if (display::Display* display = DisplayPresentingAnywhere()) {
    display->Present(window, view, frameSync);
    pixelsChanged = false;
    return;
  }
  // A synced frame waits for its slot here, and a frame the screen shows
  // already goes no further: the main thread sleeps through an idle window.
  display::FrameSlot slot;
  display::Display* pacing = frameSync ? DisplayForAnyThread() : nullptr;
  if (pacing != nullptr && pacing->PaceFrame(window, !pixelsChanged, slot)) {
    // At most one refresh: a plain sleep, cheaper than a wait that a kill
    // can end (which costs the thread a second system call each time). A
    // kill is noticed as it ends.
    if (slot.wait > 0) std::this_thread::sleep_for(std::chrono::microseconds(slot.wait));
    kernel::CheckKilled();
    if (!slot.present) return;
  }
  const bool handed = RunOnMainThread([&] {
    if (display::Display* display = TheDisplay()) display->Present(window, view, frameSync);
  });
  if (handed) pixelsChanged = false;
}

int32 WindowInternals::Loop(void* data) {
  auto* window = static_cast<BWindow*>(data);
  LooperState& looper = *window->fState;
  WindowInternals& state = *window->fInternals;
  for (;;) {
    const auto message = looper.NextMessageLocked(window);
    window->DispatchMessage(message.get(), window);
    if (state.quitting) break;
    window->Unlock();
  }
  // Quit() has closed the window and deleted its views; the window goes
  // with its thread.
  {
    std::lock_guard<std::mutex> lock(looper.mutex);
    looper.dispatcher = -1;
  }
  looper.ReleaseFully(window);
  delete window;
  return 0;
}

void WindowInternals::RoutePointer(BWindow* window, BMessage* message) {
  WindowInternals& state = *window->fInternals;
  BPoint where;
  if (message->FindPoint("where", &where) != B_OK) return;
  BView* target = state.PointerTarget(where);
  if (target == nullptr) return;
  Recorder::PointerDispatched(state, message->what, where);
  const BPoint local = where - target->Frame().LeftTop();
  switch (message->what) {
    case B_MOUSE_DOWN:
      state.captured = target;
      state.lastView = target;
      target->MouseDown(local);
      break;
    case B_MOUSE_UP:
      state.captured = nullptr;
      target->MouseUp(local);
      break;
    case B_MOUSE_MOVED: {
      BView* over = state.ViewAt(where);
      BView* was = state.pointerIn;
      if (over != was) {
        if (was != nullptr && was != target)
          was->MouseMoved(where - was->Frame().LeftTop(), B_EXITED_VIEW, nullptr);
        if (over != nullptr && over != target)
          over->MouseMoved(where - over->Frame().LeftTop(), B_ENTERED_VIEW, nullptr);
      }
      uint32 transit;
      if (target == over)
        transit = over == was ? B_INSIDE_VIEW : B_ENTERED_VIEW;
      else
        transit = target == was ? B_EXITED_VIEW : B_OUTSIDE_VIEW;
      state.pointerIn = over;
      if (over != nullptr) state.lastView = over;
      target->MouseMoved(local, transit, nullptr);
      break;
    }
  }
}

void WindowInternals::Update(BWindow* window) {
  WindowInternals& state = *window->fInternals;
  for (BView* view : state.children) {
    state.FillViewColor(view);
    view->Draw(view->Bounds());
  }
  state.Present(false);
  state.pilot.UpdateFlushed();
}

void WindowInternals::CheckSession(BWindow* window) {
  WindowInternals& state = *window->fInternals;
  std::vector<display::Host::SessionMoment> moments;
  {
    std::lock_guard<std::mutex> lock(state.momentsMutex);
    moments.swap(state.moments);
  }
  if (moments.empty()) return;
  Recorder::Checkpoint(state);
  const display::PixelView shown{state.pixels.data(), state.width, state.height, state.width * 4};
  for (const auto& then : moments) then(shown);
}

Pilot& WindowInternals::PilotOf(BWindow* window) { return window->fInternals->pilot; }

WindowInternals& WindowInternals::Of(BWindow* window) { return *window->fInternals; }

}  // namespace kit
