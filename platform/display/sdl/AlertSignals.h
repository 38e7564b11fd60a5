// SIGINT, SIGTERM and SIGHUP while an alert is up.
//
// The display waits for the message box without handling events, so SDL's
// own handler (which turns SIGINT into a quit event) would leave the box on
// the screen and the program waiting for it. While an AlertSignals lives,
// the signal ends the box's helper process and then the program: SIGINT by
// that signal, SIGTERM and SIGHUP with status 0 (EndSignals.h); the alert's
// report is on the screen already. A message box
// child that lost the display says so with kDisplayLostSignal, which ends
// the program as EndForLostDisplay() does.
#pragma once

#include <sys/types.h>

namespace display {

class AlertSignals {
 public:
  // Main thread.
  AlertSignals();
  ~AlertSignals();
  AlertSignals(const AlertSignals&) = delete;
  AlertSignals& operator=(const AlertSignals&) = delete;

  // The helper process that shows the box (0: none). Any process forked
  // while an AlertSignals lives (SDL's X11 message box forks one) is ended
  // by the kernel when we end.
  static void SetHelper(pid_t helper);

  // Async-signal-safe: ends the helper process, if there is one, and while
  // an alert is up every child of the main thread, each waited for.
  static void EndHelper();

 private:
  static void EndMainThreadChildren();
};

}  // namespace display
