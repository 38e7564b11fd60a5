// Work that other threads hand to the main thread, which owns the display.
#pragma once

#include <functional>

namespace display {
class Display;
}

namespace kit {

// The display of the running application, or null. Main thread only,
// except for Wake().
display::Display* TheDisplay();
void SetDisplay(display::Display* display);

// Any thread. Runs `work` on the main thread and waits until it is done; on
// the main thread itself runs it at once. False, with `work` not run, when
// no application loop is there to run it. A thread killed while it waits
// stops (as soon as the work is done, if the work has begun).
bool RunOnMainThread(const std::function<void()>& work);

bool IsMainThread();

// BApplication::Run: marks the calling thread as the main thread and opens
// or closes the request queue.
void BeginMainThreadService();
void EndMainThreadService();
// Main thread: runs every queued request. True if any ran.
bool ServeMainThreadRequests();

}  // namespace kit
