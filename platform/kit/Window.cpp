// Windows: a looper thread each, the content pixels, pointer routing.
#include "Window.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "MaxSide.h"
#include "kernel/Interruptible.h"
#include "kit/LooperState.h"
#include "kit/MainThread.h"
#include "kit/Recorder.h"
#include "kit/WindowState.h"
#include "kit/WindowRegistry.h"

namespace kit {

BView* WindowState::ViewAt(BPoint where) const {
  for (auto it = children.rbegin(); it != children.rend(); ++it)
    if ((*it)->Frame().Contains(where)) return *it;
  return nullptr;
}

// A press goes to the view under the pointer, and every pointer event
// until the release to that view. An event outside every view goes to the
// view that last had the pointer (the first child before any had it): a
// display reports such events only while a button is held or as the
// pointer leaves.
BView* WindowState::PointerTarget(BPoint where) const {
  if (captured != nullptr) return captured;
  if (BView* view = ViewAt(where)) return view;
  if (lastView != nullptr) return lastView;
  return children.empty() ? nullptr : children.front();
}

void WindowState::DeleteViews() {
  // Each view is still attached while its destructor runs (a view's threads
  // may read Window() until that destructor has stopped them); ~BView
  // detaches it.
  while (!children.empty()) {
    BView* view = children.back();
    view->DetachedFromWindow();
    delete view;
  }
}

void WindowState::Forget(BView* view) {
  children.erase(std::find(children.begin(), children.end(), view));
  view->fOwner = nullptr;
  if (pointerIn == view) pointerIn = nullptr;
  if (lastView == view) lastView = nullptr;
  if (captured == view) captured = nullptr;
}

void WindowState::FillViewColor(BView* view) {
  const BRect frame = view->Frame();
  const int32 left = std::max(0, static_cast<int32>(frame.left));
  const int32 top = std::max(0, static_cast<int32>(frame.top));
  const int32 right = std::min(width - 1, static_cast<int32>(frame.right));
  const int32 bottom = std::min(height - 1, static_cast<int32>(frame.bottom));
  const rgb_color color = view->ViewColor();
  const uint8 pixel[4] = {color.blue, color.green, color.red, color.alpha};
  if (left <= right && top <= bottom) pixelsChanged = true;
  for (int32 y = top; y <= bottom; y++)
    for (int32 x = left; x <= right; x++)
      std::memcpy(&pixels[(static_cast<size_t>(y) * width + x) * 4], pixel, 4);
}

void WindowState::Present(bool frameSync) {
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
  display::Display* pacing = frameSync && !IsMainThread() ? DisplayForAnyThread() : nullptr;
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

int32 WindowState::Loop(void* data) {
  auto* window = static_cast<BWindow*>(data);
  LooperState& looper = *window->fState;
  WindowState& state = *window->fWindowState;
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

void WindowState::RoutePointer(BWindow* window, BMessage* message) {
  WindowState& state = *window->fWindowState;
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

void WindowState::Update(BWindow* window) {
  WindowState& state = *window->fWindowState;
  for (BView* view : state.children) {
    state.FillViewColor(view);
    view->Draw(view->Bounds());
  }
  state.Present(false);
}

}  // namespace kit

BWindow::BWindow(BRect frame, const char* title, window_type type, uint32 flags, uint32)
    : BLooper(title), fWindowState(new kit::WindowState) {
  kit::WindowState& state = *fWindowState;
  state.frame = frame;
  state.title = title ? title : "";
  state.type = type;
  state.flags = flags;
  state.width = std::clamp(frame.IntegerWidth() + 1, 1, display::kMaxSide);
  state.height = std::clamp(frame.IntegerHeight() + 1, 1, display::kMaxSide);
  state.pixels.assign(static_cast<size_t>(state.width) * state.height * 4, 0);
  state.id = kit::RegisterWindow(this);
}

BWindow::~BWindow() {
  fWindowState->DeleteViews();
  const display::WindowId id = fWindowState->id;
  delete fWindowState;
  kit::UnregisterWindow(id);
}

void BWindow::AddChild(BView* child, BView* before) {
  if (child == nullptr || child->fOwner != nullptr) return;
  auto& children = fWindowState->children;
  auto at = std::find(children.begin(), children.end(), before);
  children.insert(at, child);
  child->fOwner = this;
  child->AttachedToWindow();
}

bool BWindow::RemoveChild(BView* child) {
  auto& children = fWindowState->children;
  if (std::find(children.begin(), children.end(), child) == children.end()) return false;
  child->DetachedFromWindow();
  fWindowState->Forget(child);
  return true;
}

BView* BWindow::ChildAt(int32 index) const {
  const auto& children = fWindowState->children;
  return index >= 0 && index < static_cast<int32>(children.size()) ? children[index] : nullptr;
}

int32 BWindow::CountChildren() const { return static_cast<int32>(fWindowState->children.size()); }

void BWindow::Show() {
  kit::WindowState& state = *fWindowState;
  if (state.shown) return;
  state.shown = true;
  const display::WindowSetup setup{state.id, state.frame, state.title, state.type, state.flags};
  kit::RunOnMainThread([&] {
    if (display::Display* display = kit::TheDisplay()) display->OpenWindow(setup);
  });
  PostMessage(_UPDATE_);
  const thread_id thread =
      spawn_thread(kit::WindowState::Loop, ("w>" + state.title).c_str(), B_DISPLAY_PRIORITY, this);
  {
    std::lock_guard<std::mutex> lock(fState->mutex);
    fState->dispatcher = thread;
  }
  kit::NoteWindowThread(thread);
  resume_thread(thread);
}

void BWindow::Quit() {
  kit::WindowState& state = *fWindowState;
  if (state.quitting) return;
  if (state.shown) {
    const display::WindowId id = state.id;
    kit::RunOnMainThread([id] {
      if (display::Display* display = kit::TheDisplay()) display->CloseWindow(id);
    });
  }
  state.quitting = true;
  // The views go now, on this thread and with the window locked.
  state.DeleteViews();
}

BRect BWindow::Bounds() const {
  return BRect(0, 0, fWindowState->frame.Width(), fWindowState->frame.Height());
}

BRect BWindow::Frame() const { return fWindowState->frame; }
const char* BWindow::Title() const { return fWindowState->title.c_str(); }
uint32 BWindow::Flags() const { return fWindowState->flags; }
window_type BWindow::Type() const { return fWindowState->type; }

void BWindow::DispatchMessage(BMessage* message, BHandler* target) {
  switch (message->what) {
    case B_QUIT_REQUESTED:
      if (QuitRequested()) {
        kit::Recorder::Closing(*fWindowState);
        Quit();
      }
      break;
    case B_MOUSE_DOWN:
    case B_MOUSE_UP:
    case B_MOUSE_MOVED:
      kit::WindowState::RoutePointer(this, message);
      break;
    case _UPDATE_:
      kit::WindowState::Update(this);
      break;
    default:
      BLooper::DispatchMessage(message, target);
  }
}

