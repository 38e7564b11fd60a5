// Work that other threads hand to the main thread, which owns the display.
#pragma once

#include <type_traits>

namespace display {
class Display;
}

namespace kit {

// The display of the running application, or null. Set by the
// application's constructor and cleared by its destructor, on the main
// thread, so it stays put while windows run. The main thread calls the
// display; other threads call only what Display.h lets any thread call
// (Wake(), PaceFrame(), and Present() of a display that presents on any
// thread), through the two below.
display::Display* TheDisplay();
void SetDisplay(display::Display* display);

// Any thread: the display of the running application if it takes frames
// on any thread (PresentsOnAnyThread()), else null.
display::Display* DisplayPresentingAnywhere();

// Any thread: the display of the running application, or null, for the
// methods that any thread may call (Wake(), PaceFrame()).
display::Display* DisplayForAnyThread();

// A call for the main thread, referred to, not copied: handing a frame to
// the display allocates nothing.
class MainThreadWork {
 public:
  // Implicit, so that a call site passes its lambda as it is. The lambda
  // lives until the end of the call that it is passed to, which is enough.
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, MainThreadWork>>>
  MainThreadWork(F&& work)
      : fWork(const_cast<void*>(static_cast<const void*>(&work))),
        fCall([](void* w) { (*static_cast<std::remove_reference_t<F>*>(w))(); }) {}
  void operator()() const { fCall(fWork); }

 private:
  void* fWork;
  void (*fCall)(void*);
};

// Any thread. Runs `work` on the main thread and waits until it is done; on
// the main thread itself runs it at once. False, with `work` not run, when
// no application loop is there to run it. A thread killed while it waits
// stops (as soon as the work is done, if the work has begun).
bool RunOnMainThread(MainThreadWork work);

bool IsMainThread();

// BApplication::Run: marks the calling thread as the main thread and opens
// or closes the request queue.
void BeginMainThreadService();
void EndMainThreadService();
// Main thread: runs every queued request. True if any ran.
bool ServeMainThreadRequests();

}  // namespace kit
