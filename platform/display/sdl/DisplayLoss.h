// Ending the process when its desktop goes away.
#pragma once

#include <signal.h>

namespace display {

// What a child of ours that lost the display sends its parent.
constexpr int kDisplayLostSignal = SIGUSR1;

// Catches SIGPIPE with a handler that does nothing: a write to a display
// server that has just gone then fails instead of ending the process
// without a word, and the library reports the broken connection as it does
// for a read. (Caught, not ignored, so that programs we start get the
// default again.) Main thread, before the first connection.
void CatchBrokenPipes();

// Remembers what to say if the display named `display` goes away, and that
// this process is the one that says it. Main thread, before threads exist.
void PrepareForDisplayLoss(const char* display);

// Any thread, also inside a library's error handler, and any number of
// them at once: says on one line of standard error that the display went
// away, once, then ends the process with status 1.
//
// A child of ours that holds a connection of its own (the X11 message box
// runs in a forked copy of us) says nothing: it ends with status 1 and
// sends its parent kDisplayLostSignal, and the parent says it.
//
// It ends with quick_exit(), without exit handlers and static destructors:
// other threads are still running (the render thread waiting for the main
// thread to show its frame, a launch's reaper), and those handlers would
// destroy objects they use and call into libraries whose connection is
// dead. Only what was registered with at_quick_exit runs: the recorder's
// last lines, which touch no display.
[[noreturn]] void EndForLostDisplay();

}  // namespace display
