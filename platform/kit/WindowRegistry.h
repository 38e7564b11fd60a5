// The application's list of windows, for the display's events and for Run().
#pragma once

#include <functional>
#include <vector>

#include "Display.h"
#include "Message.h"
#include "OS.h"

class BWindow;

namespace kit {

class Pilot;

// Any thread.
display::WindowId RegisterWindow(BWindow* window);
// The window's own thread, as it is deleted. Wakes the main loop.
void UnregisterWindow(display::WindowId id);
int32 CountWindows();
// Queues a copy of the message for the window, if it still exists.
bool PostToWindow(display::WindowId id, BMessage& message);
// Runs `use` on the window's pilot, if the window still exists; it cannot
// go meanwhile. `use` must not reach the registry itself.
bool WithPilot(display::WindowId id, const std::function<void(Pilot&)>& use);
// Hands the window `then` for its thread (Host::CheckSession), if the
// window still exists.
bool CheckSessionOf(display::WindowId id, display::Host::SessionMoment then);

// Threads of shown windows, for Run() to wait for at its end.
void NoteWindowThread(thread_id thread);
std::vector<thread_id> TakeWindowThreads();

}  // namespace kit
