#include "AlertSignals.h"

#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>

#include <atomic>
#include <iterator>

#include "DisplayLoss.h"
#include "EndSignals.h"

namespace display {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, kDisplayLostSignal};

std::atomic<bool> gAlertUp{false};
std::atomic<pid_t> gHelper{0};
struct sigaction gBefore[std::size(kSignals)];

void EndAlertAndProgram(int number) {
  if (number == SIGTERM || number == SIGHUP) return EndQuietlyOnSignal(number);
  AlertSignals::EndHelper();
  if (number == kDisplayLostSignal) EndForLostDisplay();
  // Ends as that signal would have ended it, without exit handlers.
  signal(number, SIG_DFL);
  raise(number);
}

// In a child forked while the alert is up: it goes when we go, and a Ctrl+C
// that reaches its process group ends it too.
void InForkedChild() {
  if (!gAlertUp.load()) return;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  for (int number : {SIGINT, SIGTERM, SIGHUP}) signal(number, SIG_DFL);
}

}  // namespace

AlertSignals::AlertSignals() {
  static const bool registered = pthread_atfork(nullptr, nullptr, InForkedChild) == 0;
  (void)registered;
  gAlertUp = true;
  struct sigaction action {};
  action.sa_handler = EndAlertAndProgram;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_NODEFER;
  for (size_t i = 0; i < std::size(kSignals); i++) sigaction(kSignals[i], &action, &gBefore[i]);
}

AlertSignals::~AlertSignals() {
  for (size_t i = 0; i < std::size(kSignals); i++) sigaction(kSignals[i], &gBefore[i], nullptr);
  gAlertUp = false;
  gHelper = 0;
}

void AlertSignals::SetHelper(pid_t helper) { gHelper = helper; }

void AlertSignals::EndHelper() {
  const pid_t helper = gHelper.load();
  if (helper > 0) kill(helper, SIGTERM);
}

}  // namespace display
