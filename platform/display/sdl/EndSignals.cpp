#include "EndSignals.h"

#include <signal.h>
#include <unistd.h>

#include <initializer_list>

#include "AlertSignals.h"

namespace display {
namespace {

void OnEndingSignal(int) { EndQuietly(); }

}  // namespace

void CatchEndingSignals() {
  struct sigaction action {};
  action.sa_handler = OnEndingSignal;
  sigemptyset(&action.sa_mask);
  for (int number : {SIGTERM, SIGHUP}) sigaction(number, &action, nullptr);
}

void EndQuietly() {
  AlertSignals::EndHelper();
  _exit(0);
}

void EndByInterrupt() {
  AlertSignals::EndHelper();
  signal(SIGINT, SIG_DFL);
  raise(SIGINT);
  _exit(130);
}

}  // namespace display
