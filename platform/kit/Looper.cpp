// Looper locks and queues.
//
// The lock is a recursive owner/depth pair under the state's mutex. Each
// thread keeps a list of the loopers it has locked, so that a thread that
// ends or is killed while holding one lets it go (the kernel's exit hook).
// A thread that asks for the lock while the looper's own thread holds it
// back polls for a short while before it sleeps (SpinForRelease).
#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "kernel/Interruptible.h"
#include "kit/LooperState.h"

namespace kit {
namespace {

thread_local std::vector<BLooper*> tHeld;

void NoteHeld(BLooper* looper) { tHeld.push_back(looper); }

void NoteReleased(BLooper* looper) {
  auto it = std::find(tHeld.rbegin(), tHeld.rend(), looper);
  if (it != tHeld.rend()) tHeld.erase(std::next(it).base());
}

void ReleaseHeldLocks() {
  while (!tHeld.empty()) {
    BLooper* looper = tHeld.back();
    if (looper->IsLocked())
      looper->Unlock();  // drops this entry
    else
      tHeld.pop_back();
  }
}

// Installed before main(), before any thread can end holding a lock.
struct ExitHookInstaller {
  ExitHookInstaller() { kernel::SetThreadExitHook(ReleaseHeldLocks); }
} gExitHookInstaller;

// With the state's mutex held and the lock free or already this thread's:
// takes the lock (once more) and the first queued message.
std::unique_ptr<BMessage> TakeLockAndFirstMessage(LooperState& state, BLooper* looper,
                                                  thread_id self) {
  if (state.owner == self) {
    state.depth++;
  } else {
    state.owner = self;
    state.depth = 1;
  }
  auto message = std::move(state.queue.front());
  state.queue.pop_front();
  NoteHeld(looper);
  return message;
}

// The pause of a spin: lets a sibling hardware thread run and saves power.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
  asm volatile("yield");
#endif
}

// How long Lock() polls before it sleeps while the looper's own thread has
// the lock or has messages queued before it. That is mostly the window's
// thread handling the few pointer messages posted between two frames,
// which takes microseconds once the thread runs; putting the asking thread
// to sleep and waking it costs a trip through the scheduler, tens of
// microseconds on a virtual machine, at every event. The bound covers the
// other thread's own wake-up with room to spare and keeps a longer wait
// from burning more than that. A single core has no other thread to wait
// for while this one spins.
constexpr auto kLockSpin = std::chrono::microseconds(150);
const bool kSpinHelps = std::thread::hardware_concurrency() > 1;

// With the state's mutex held: whoever holds the lock back is the looper's
// own thread, which is known to answer soon.
bool HeldBackByDispatcher(const LooperState& state) {
  return state.dispatcher >= 0 && (state.owner < 0 || state.owner == state.dispatcher);
}

// With `lock` held and `mayTake` false: while the looper's thread holds the
// lock back, polls (with `lock` let go) until `mayTake` holds, the time is
// up or the calling thread is killed, and returns with `lock` held again.
// The mutex is only tried while polling, so that the spinner never sleeps
// on it while the releaser still holds it.
template <class MayTake>
void SpinForRelease(std::unique_lock<std::mutex>& lock, LooperState& state, MayTake mayTake) {
  if (!kSpinHelps || !HeldBackByDispatcher(state)) return;
  const auto deadline = std::chrono::steady_clock::now() + kLockSpin;
  uint32 seen = state.releases.load(std::memory_order_relaxed);
  lock.unlock();
  while (!kernel::CallingThreadKilled() && std::chrono::steady_clock::now() < deadline) {
    if (state.releases.load(std::memory_order_relaxed) != seen && lock.try_lock()) {
      if (mayTake() || !HeldBackByDispatcher(state)) return;
      seen = state.releases.load(std::memory_order_relaxed);
      lock.unlock();
    }
    CpuRelax();
  }
  lock.lock();
}

}  // namespace

std::unique_ptr<BMessage> LooperState::NextMessageLocked(BLooper* looper) {
  const thread_id self = find_thread(nullptr);
  std::unique_lock<std::mutex> lock(mutex);
  messageReady.wait(lock, [&] { return !queue.empty() && owner < 0; });
  return TakeLockAndFirstMessage(*this, looper, self);
}

std::unique_ptr<BMessage> LooperState::TryNextMessageLocked(BLooper* looper) {
  const thread_id self = find_thread(nullptr);
  std::lock_guard<std::mutex> lock(mutex);
  if (queue.empty() || (owner >= 0 && owner != self)) return nullptr;
  return TakeLockAndFirstMessage(*this, looper, self);
}

void LooperState::ReleaseFully(BLooper* looper) {
  std::lock_guard<std::mutex> lock(mutex);
  if (owner != find_thread(nullptr)) return;
  for (; depth > 0; depth--) NoteReleased(looper);
  owner = -1;
  LockReleased();
}

void LooperState::LockReleased() {
  releases.fetch_add(1, std::memory_order_release);
  if (!queue.empty()) messageReady.notify_all();
  lockFree.notify_all();
}

}  // namespace kit

BLooper::BLooper(const char* name) : BHandler(name), fState(new kit::LooperState) {}

BLooper::~BLooper() { delete fState; }

bool BLooper::Lock() {
  const thread_id self = find_thread(nullptr);
  std::unique_lock<std::mutex> lock(fState->mutex);
  if (fState->owner == self) {
    fState->depth++;
  } else {
    // Messages already queued go first, unless this is the thread that
    // dispatches them.
    const auto mayTake = [&] {
      return fState->owner < 0 &&
             (fState->queue.empty() || fState->dispatcher < 0 || fState->dispatcher == self);
    };
    if (!mayTake()) kit::SpinForRelease(lock, *fState, mayTake);
    kernel::InterruptibleWait(lock, fState->lockFree, mayTake);
    fState->owner = self;
    fState->depth = 1;
  }
  kit::NoteHeld(this);
  return true;
}

void BLooper::Unlock() {
  std::lock_guard<std::mutex> lock(fState->mutex);
  if (fState->owner != find_thread(nullptr)) return;
  kit::NoteReleased(this);
  if (--fState->depth == 0) {
    fState->owner = -1;
    fState->LockReleased();
  }
}

bool BLooper::IsLocked() const {
  std::lock_guard<std::mutex> lock(fState->mutex);
  return fState->owner == find_thread(nullptr);
}

status_t BLooper::PostMessage(uint32 command) {
  BMessage message(command);
  return PostMessage(&message);
}

status_t BLooper::PostMessage(BMessage* message) {
  if (message == nullptr) return B_BAD_VALUE;
  std::function<void()> onPost;
  {
    std::lock_guard<std::mutex> lock(fState->mutex);
    fState->queue.push_back(std::make_unique<BMessage>(*message));
    // Only the dispatcher waits for messages; a waiter for the lock can
    // only be held back by one.
    if (fState->owner < 0) fState->messageReady.notify_all();
    onPost = fState->onPost;
  }
  if (onPost) onPost();
  return B_OK;
}

bool BLooper::QuitRequested() { return true; }

void BLooper::DispatchMessage(BMessage* message, BHandler* target) {
  if (target == nullptr) target = this;
  target->MessageReceived(message);
}

thread_id BLooper::Thread() const {
  std::lock_guard<std::mutex> lock(fState->mutex);
  return fState->dispatcher;
}
