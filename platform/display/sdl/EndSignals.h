// SIGTERM and SIGHUP, as desktop programs take them: a logout, a session
// manager or a screensaver that is done with us. The program ends at once
// with status 0: no alert, no report. It ends on the main thread with
// quick_exit(), whose handlers are only the recorder's (the frames counted
// since its last line, and a last line saying the program ended): no
// static destructors run under the other threads' feet. The display's
// connection goes with the process, and a helper process (an alert's)
// goes first.
//
// SIGINT wakes the display's event wait (EventWait.h): the display takes
// it as the close box, and a second one as the end (EndByInterrupt).
#pragma once

namespace display {

// Main thread, before SDL_Init (SDL then leaves these signals alone).
void CatchEndingSignals();

// A signal handler's part for SIGTERM and SIGHUP: on the main thread, ends
// the process with status 0, the alert's helper process first; on another
// thread, hands the signal to the main thread, which never holds the
// recorder's lock, and returns.
void EndQuietlyOnSignal(int number);

// A second SIGINT: ends the process as SIGINT does by default.
[[noreturn]] void EndByInterrupt();

}  // namespace display
