#include "kit/MainThread.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Display.h"
#include "kernel/Interruptible.h"

namespace kit {
namespace {

// A request lives on its sender's stack; the queue links them.
struct Request {
  MainThreadWork work;
  Request* next = nullptr;
  bool started = false;
  bool done = false;
  bool cancelled = false;
};

// Never destroyed. A process may end with exit() while a thread still
// waits in RunOnMainThread (a library that gives up, an error handler, the
// program itself): the exit handlers would then destroy a condition
// variable that has a waiter, and pthread_cond_destroy waits for that
// waiter for ever, so the process never ends. Left alone, they end with it.
std::mutex& gMutex = *new std::mutex;  // guards everything below and every queued Request
std::condition_variable& gDone = *new std::condition_variable;
Request* gFirst = nullptr;
Request* gLast = nullptr;
bool gServing = false;
std::thread::id gMainThread = std::this_thread::get_id();
display::Display* gDisplay = nullptr;
std::atomic<display::Display*> gPresentingAnywhere{nullptr};

void Append(Request* request) {
  (gLast ? gLast->next : gFirst) = request;
  gLast = request;
}

Request* TakeFirst() {
  Request* request = gFirst;
  if (request != nullptr) {
    gFirst = request->next;
    if (gFirst == nullptr) gLast = nullptr;
  }
  return request;
}

void Unlink(Request* request) {
  Request* before = nullptr;
  for (Request* r = gFirst; r != nullptr; before = r, r = r->next) {
    if (r != request) continue;
    (before ? before->next : gFirst) = r->next;
    if (gLast == r) gLast = before;
    return;
  }
}

}  // namespace

display::Display* TheDisplay() { return gDisplay; }
void SetDisplay(display::Display* display) {
  gDisplay = display;
  gPresentingAnywhere.store(
      display != nullptr && display->PresentsOnAnyThread() ? display : nullptr,
      std::memory_order_release);
}

display::Display* DisplayPresentingAnywhere() {
  return gPresentingAnywhere.load(std::memory_order_acquire);
}

bool IsMainThread() {
  std::lock_guard<std::mutex> lock(gMutex);
  return std::this_thread::get_id() == gMainThread;
}

void BeginMainThreadService() {
  std::lock_guard<std::mutex> lock(gMutex);
  gMainThread = std::this_thread::get_id();
  gServing = true;
}

void EndMainThreadService() {
  std::lock_guard<std::mutex> lock(gMutex);
  gServing = false;
  // Nobody will run what is still queued: let its senders go.
  while (Request* request = TakeFirst()) {
    request->cancelled = true;
    request->done = true;
  }
  gDone.notify_all();
}

bool RunOnMainThread(MainThreadWork work) {
  if (IsMainThread()) {
    work();
    return true;
  }
  Request request{work};
  std::unique_lock<std::mutex> lock(gMutex);
  if (!gServing) return false;
  Append(&request);
  if (gDisplay != nullptr) gDisplay->Wake();
  {
    kernel::WaitScope scope(gDone);
    while (!request.done) {
      if (kernel::CallingThreadKilled() && !request.started) {
        Unlink(&request);
        throw kernel::ThreadKilled();
      }
      gDone.wait(lock);
    }
  }
  lock.unlock();
  kernel::CheckKilled();
  return !request.cancelled;
}

bool ServeMainThreadRequests() {
  bool ran = false;
  for (;;) {
    Request* request;
    {
      std::lock_guard<std::mutex> lock(gMutex);
      request = TakeFirst();
      if (request == nullptr) return ran;
      request->started = true;
    }
    request->work();
    ran = true;
    std::lock_guard<std::mutex> lock(gMutex);
    request->done = true;
    gDone.notify_all();
  }
}

}  // namespace kit
