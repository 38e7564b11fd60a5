// Waiting inside the toolkit in a way that kill_thread() can end.
//
// A thread made by spawn_thread() that is killed stops at its next wait
// here (or at once if it is already waiting): the wait throws ThreadKilled,
// which unwinds the thread's stack to the thread's entry, where the kernel
// ends the thread. Threads not made by spawn_thread() cannot be killed and
// wait as usual.
#pragma once

#include <condition_variable>
#include <mutex>

namespace kernel {

// Thrown from a wait of a killed thread. Only the kernel catches it.
struct ThreadKilled {};

// The calling thread's wait registration, so kill_thread() can wake it.
class WaitScope {
 public:
  explicit WaitScope(std::condition_variable& cv);
  ~WaitScope();
  WaitScope(const WaitScope&) = delete;
  WaitScope& operator=(const WaitScope&) = delete;
};

// True when the calling thread has been killed.
bool CallingThreadKilled();

// Throws ThreadKilled if the calling thread has been killed.
void CheckKilled();

// Runs on every spawned thread as it ends, killed or not, before
// kill_thread() or wait_for_thread() return for it: the kit releases the
// looper locks the thread still holds.
void SetThreadExitHook(void (*hook)());

// Waits on `cv` (with `lock` held on its mutex) until `done()` holds;
// throws ThreadKilled once the calling thread is killed, also when it has
// not had to wait at all, so that a thread that never blocks still stops.
template <class Done>
void InterruptibleWait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Done done) {
  WaitScope scope(cv);
  CheckKilled();
  while (!done()) {
    cv.wait(lock);
    CheckKilled();
  }
}

}  // namespace kernel
