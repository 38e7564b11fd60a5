#include "EndSignals.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>

#include "AlertSignals.h"

namespace display {

void CatchEndingSignals() {
  struct sigaction action {};
  action.sa_handler = EndQuietlyOnSignal;
  sigemptyset(&action.sa_mask);
  for (int number : {SIGTERM, SIGHUP}) sigaction(number, &action, nullptr);
}

void EndQuietlyOnSignal(int number) {
  const pid_t process = getpid();
  // Only on the main thread does the thread id equal the process id.
  if (gettid() != process) {
    tgkill(process, process, number);
    return;
  }
  AlertSignals::EndHelper();
  std::quick_exit(0);
}

void EndByInterrupt() {
  AlertSignals::EndHelper();
  signal(SIGINT, SIG_DFL);
  // Unblocked first: called from a handler that runs with SIGINT blocked
  // (as a sanitizer's runtime may call ours), the raise would only wait
  // while we exit with 130 in its place.
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
  raise(SIGINT);
  _exit(130);
}

}  // namespace display
