// The application's list of windows and of their threads.
#include "kit/WindowRegistry.h"

#include <map>
#include <mutex>
#include <utility>

#include "Window.h"
#include "kit/MainThread.h"
#include "kit/WindowInternals.h"

namespace kit {
namespace {

std::mutex gWindowsMutex;  // guards everything below
std::map<display::WindowId, BWindow*> gWindows;
std::vector<thread_id> gWindowThreads;
// Counts up from 1 and never goes back, so the id of a deleted window finds nothing rather than a
// newer window; 0 is the id of a window not yet registered.
display::WindowId gNextWindowId = 1;

}  // namespace

display::WindowId RegisterWindow(BWindow* window) {
  std::lock_guard<std::mutex> lock(gWindowsMutex);
  const display::WindowId id = gNextWindowId++;
  gWindows[id] = window;
  return id;
}

void UnregisterWindow(display::WindowId id) {
  {
    std::lock_guard<std::mutex> lock(gWindowsMutex);
    gWindows.erase(id);
  }
  // Outside the lock, so the woken main loop doesn't find the list still held by this thread.
  if (display::Display* display = TheDisplay()) display->Wake();
}

int32 CountWindows() {
  std::lock_guard<std::mutex> lock(gWindowsMutex);
  return static_cast<int32>(gWindows.size());
}

bool PostToWindow(display::WindowId id, BMessage& message) {
  // Posting under the list's lock keeps the window from being deleted
  // meanwhile.
  std::lock_guard<std::mutex> lock(gWindowsMutex);
  auto it = gWindows.find(id);
  if (it == gWindows.end()) return false;
  it->second->PostMessage(&message);
  return true;
}

bool WithPilot(display::WindowId id, const std::function<void(Pilot&)>& use) {
  std::lock_guard<std::mutex> lock(gWindowsMutex);
  auto it = gWindows.find(id);
  if (it == gWindows.end()) return false;
  // Runs with the list locked, which keeps the window alive. The mutex is not recursive, so a
  // registry call from `use` would deadlock.
  use(WindowInternals::PilotOf(it->second));
  return true;
}

bool CheckSessionOf(display::WindowId id, display::Host::SessionMoment then) {
  std::lock_guard<std::mutex> lock(gWindowsMutex);
  auto it = gWindows.find(id);
  if (it == gWindows.end()) return false;
  WindowInternals& state = WindowInternals::Of(it->second);
  {
    std::lock_guard<std::mutex> moments(state.momentsMutex);
    state.moments.push_back(std::move(then));
  }
  // Posted after the push, so the message finds its request. One message may serve several
  // requests; a later one then finds the list empty and does nothing.
  it->second->PostMessage(kMsgCheckSession);
  return true;
}

void NoteWindowThread(thread_id thread) {
  std::lock_guard<std::mutex> lock(gWindowsMutex);
  gWindowThreads.push_back(thread);
}

std::vector<thread_id> TakeWindowThreads() {
  std::lock_guard<std::mutex> lock(gWindowsMutex);
  // Leaves the list empty, so a second call returns only threads noted since the first.
  return std::exchange(gWindowThreads, {});
}

}  // namespace kit
