// SIGTERM and SIGHUP, as desktop programs take them: a logout, a session
// manager or a screensaver that is done with us. The program ends at once
// with status 0: no alert, no report. It ends on the main thread with
// quick_exit(), whose handlers are only the recorder's (the frames counted
// since its last line, and a last line saying the program ended): no
// static destructors run under the other threads' feet. The display's
// connection goes with the process, and a helper process (an alert's)
// goes first.
//
// SIGINT (Ctrl+C in the terminal): the first is the close box of every
// window, the second ends the program as SIGINT does by default. The
// kernel may hand a signal to any thread that takes it, and the main
// thread may be asleep in SDL's event wait, which nothing but an event
// ends: so the handler only counts the signal and writes a byte to a pipe,
// and a thread of the display's reads it and tells the main thread
// (WatchInterrupts). SIGINT that the program was started ignoring (a
// background job of a shell script) stays ignored, as every program leaves
// it.
#pragma once

namespace display {

// Main thread, before SDL_Init (SDL then leaves these signals alone): the
// handlers of SIGTERM, SIGHUP and SIGINT.
void CatchEndingSignals();

// A signal handler's part for SIGTERM and SIGHUP: on the main thread, ends
// the process with status 0, the alert's helper process first; on another
// thread, hands the signal to the main thread, which never holds the
// recorder's lock, and returns.
void EndQuietlyOnSignal(int number);

// Main thread, after CatchEndingSignals(), once `interrupted` can do its
// work: the first SIGINT, from then or before, calls `interrupted` on a
// thread that takes no signals; the second ends the program at once,
// whatever the threads are doing. Does nothing when SIGINT is ignored.
void WatchInterrupts(void (*interrupted)());

// A second SIGINT: ends the process as SIGINT does by default.
[[noreturn]] void EndByInterrupt();

}  // namespace display
