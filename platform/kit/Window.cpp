// Windows: a looper thread each, the content pixels, pointer routing (the
// inside of a window is WindowInternals's).
#include "Window.h"

#include <algorithm>

#include "ContentSize.h"
#include "kit/LooperState.h"
#include "kit/MainThread.h"
#include "kit/Recorder.h"
#include "kit/WindowInternals.h"
#include "kit/WindowRegistry.h"

BWindow::BWindow(BRect frame, const char* title, window_type type, uint32 flags, uint32)
    : BLooper(title), fInternals(new kit::WindowInternals) {
  kit::WindowInternals& state = *fInternals;
  state.frame = frame;
  state.title = title ? title : "";
  state.type = type;
  state.flags = flags;
  const display::ContentSize size = display::ContentSizeOf(frame);
  state.width = size.width;
  state.height = size.height;
  state.pixels.assign(static_cast<size_t>(state.width) * state.height * 4, 0);
  // The registry issues the id, and the pilot is bound under it, so registering comes before Bind.
  state.id = kit::RegisterWindow(this);
  state.pilot.Bind(this, state.id, state.width, state.height);
}

BWindow::~BWindow() {
  // While fInternals still exists, because ~BView reaches Forget through it. After Quit() the list
  // is already empty and this does nothing.
  fInternals->DeleteViews();
  // Out of the registry first: the Host reaches the window's pilot through it.
  kit::UnregisterWindow(fInternals->id);
  delete fInternals;
}

void BWindow::AddChild(BView* child, BView* before) {
  if (child == nullptr || child->fOwner != nullptr) return;
  auto& children = fInternals->children;
  // A null `before`, or one that is not a child here, gives end(), so the child goes last, which
  // is on top for ViewAt as it searches from the back. With children A and B, `before` B gives A,
  // child, B.
  auto at = std::find(children.begin(), children.end(), before);
  children.insert(at, child);
  // Set before the hook runs, so AttachedToWindow can already use the window.
  child->fOwner = this;
  child->AttachedToWindow();
}

bool BWindow::RemoveChild(BView* child) {
  auto& children = fInternals->children;
  if (std::find(children.begin(), children.end(), child) == children.end()) return false;
  // The view is told while it still has its window; Forget then clears its owner and the pointer
  // state that named it. The view is not deleted.
  child->DetachedFromWindow();
  fInternals->Forget(child);
  return true;
}

BView* BWindow::ChildAt(int32 index) const {
  const auto& children = fInternals->children;
  return index >= 0 && index < static_cast<int32>(children.size()) ? children[index] : nullptr;
}

int32 BWindow::CountChildren() const { return static_cast<int32>(fInternals->children.size()); }

void BWindow::Show() {
  kit::WindowInternals& state = *fInternals;
  if (state.shown) return;
  state.shown = true;
  const display::WindowSetup setup{state.id, state.frame, state.title, state.type, state.flags};
  kit::RunOnMainThread([&] {
    if (display::Display* display = kit::TheDisplay()) display->OpenWindow(setup);
  });
  // Queued before the thread starts, so the content gets drawn without waiting for an event.
  PostMessage(_UPDATE_);
  const thread_id thread = spawn_thread(kit::WindowInternals::Loop, ("w>" + state.title).c_str(),
                                        B_DISPLAY_PRIORITY, this);
  {
    // The new thread stays suspended until resume_thread below, so Loop starts with its dispatcher
    // already set. Loop puts it back to -1 as it ends.
    std::lock_guard<std::mutex> lock(fState->mutex);
    fState->dispatcher = thread;
  }
  kit::NoteWindowThread(thread);
  resume_thread(thread);
}

void BWindow::Quit() {
  kit::WindowInternals& state = *fInternals;
  if (state.quitting) return;
  if (state.shown) {
    const display::WindowId id = state.id;
    kit::RunOnMainThread([id] {
      if (display::Display* display = kit::TheDisplay()) display->CloseWindow(id);
    });
  }
  // Loop reads this after each message: once set, it leaves, releases the lock and deletes the
  // window. Present also returns early from here on.
  state.quitting = true;
  // The views go now, on this thread and with the window locked.
  state.DeleteViews();
}

BRect BWindow::Bounds() const {
  return BRect(0, 0, fInternals->frame.Width(), fInternals->frame.Height());
}

BRect BWindow::Frame() const { return fInternals->frame; }
const char* BWindow::Title() const { return fInternals->title.c_str(); }
uint32 BWindow::Flags() const { return fInternals->flags; }
window_type BWindow::Type() const { return fInternals->type; }

void BWindow::DispatchMessage(BMessage* message, BHandler* target) {
  switch (message->what) {
    case B_QUIT_REQUESTED:
      if (QuitRequested()) {
        // The recorder hears of the close before Quit() deletes the views, and only when
        // QuitRequested() agreed to it.
        kit::Recorder::Closing(*fInternals);
        Quit();
      }
      break;
    case B_MOUSE_DOWN:
    case B_MOUSE_UP:
    case B_MOUSE_MOVED:
      kit::WindowInternals::RoutePointer(this, message);
      break;
    case _UPDATE_:
      kit::WindowInternals::Update(this);
      break;
    case kit::kMsgCheckSession:
      kit::WindowInternals::CheckSession(this);
      break;
    default:
      BLooper::DispatchMessage(message, target);
  }
}
