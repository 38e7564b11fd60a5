// SIGTERM and SIGHUP, as desktop programs take them: a logout, a session
// manager or a screensaver that is done with us. The program ends at once
// with status 0: no alert, no report. Whatever it wrote is on its way
// already (the recorder writes each line as it happens), the display's
// connection goes with the process, and a helper process (an alert's) goes
// first, as AlertSignals ends it.
//
// SIGINT is left to SDL, which turns it into a quit event: the display
// takes that as the close box, and a second one as the end (SecondInterrupt).
#pragma once

namespace display {

// Main thread, before SDL_Init (SDL then leaves these signals alone).
void CatchEndingSignals();

// Async-signal-safe: ends the process now with status 0, the alert's
// helper process first.
[[noreturn]] void EndQuietly();

// A second SIGINT: ends the process as SIGINT does by default.
[[noreturn]] void EndByInterrupt();

}  // namespace display
