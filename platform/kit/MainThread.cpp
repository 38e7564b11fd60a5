#include "kit/MainThread.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "Display.h"
#include "kernel/Interruptible.h"

namespace kit {
namespace {

struct Request {
  std::function<void()> work;
  bool started = false;
  bool done = false;
  bool cancelled = false;
};

std::mutex gMutex;
std::condition_variable gDone;
std::deque<std::shared_ptr<Request>> gQueue;
bool gServing = false;
std::thread::id gMainThread = std::this_thread::get_id();
display::Display* gDisplay = nullptr;

}  // namespace

display::Display* TheDisplay() { return gDisplay; }
void SetDisplay(display::Display* display) { gDisplay = display; }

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
  for (auto& request : gQueue) {
    request->cancelled = true;
    request->done = true;
  }
  gQueue.clear();
  gDone.notify_all();
}

bool RunOnMainThread(const std::function<void()>& work) {
  if (IsMainThread()) {
    work();
    return true;
  }
  auto request = std::make_shared<Request>();
  request->work = work;
  std::unique_lock<std::mutex> lock(gMutex);
  if (!gServing) return false;
  gQueue.push_back(request);
  if (gDisplay != nullptr) gDisplay->Wake();
  {
    kernel::WaitScope scope(gMutex, gDone);
    while (!request->done) {
      if (kernel::CallingThreadKilled() && !request->started) {
        request->cancelled = true;
        throw kernel::ThreadKilled();
      }
      gDone.wait(lock);
    }
  }
  lock.unlock();
  kernel::CheckKilled();
  return !request->cancelled;
}

bool ServeMainThreadRequests() {
  bool ran = false;
  for (;;) {
    std::shared_ptr<Request> request;
    {
      std::lock_guard<std::mutex> lock(gMutex);
      while (!gQueue.empty() && gQueue.front()->cancelled) gQueue.pop_front();
      if (gQueue.empty()) return ran;
      request = gQueue.front();
      gQueue.pop_front();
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
