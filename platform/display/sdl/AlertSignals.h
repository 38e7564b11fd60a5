// SIGINT and SIGTERM while an alert is up.
//
// The display waits for the message box without handling events, so SDL's
// own handlers (which turn these signals into a quit event) would leave the
// box on the screen and the program waiting for it. While an AlertSignals
// lives, the signal ends the box's helper process and then the program, by
// that signal; the alert's report is on the screen already. A message box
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
};

}  // namespace display
