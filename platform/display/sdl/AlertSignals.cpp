#include "AlertSignals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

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
  if (gAlertUp.load()) EndMainThreadChildren();
}

// The box runs on the main thread, and so do the processes it forks (SDL's
// X11 message box, zenity). The kernel would end them once we are gone, but
// a moment later: they are ended and waited for here, so that none is left
// when the program's end is seen. Only open, read, kill and waitpid.
void AlertSignals::EndMainThreadChildren() {
  // "/proc/self/task/PID/children", PID written by hand.
  char path[64] = "/proc/self/task/";
  size_t at = sizeof "/proc/self/task/" - 1;
  char digits[16];
  size_t count = 0;
  for (pid_t pid = getpid(); pid > 0 && count < sizeof digits; pid /= 10)
    digits[count++] = static_cast<char>('0' + pid % 10);
  while (count > 0) path[at++] = digits[--count];
  for (const char* rest = "/children"; *rest != '\0';) path[at++] = *rest++;
  path[at] = '\0';

  const int file = open(path, O_RDONLY | O_CLOEXEC);
  if (file < 0) return;
  char list[512];
  const ssize_t size = read(file, list, sizeof list - 1);
  close(file);
  if (size <= 0) return;
  pid_t child = 0;
  for (ssize_t i = 0; i <= size; i++) {
    if (i < size && list[i] >= '0' && list[i] <= '9') {
      child = child * 10 + (list[i] - '0');
    } else if (child > 0) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
      child = 0;
    }
  }
}

}  // namespace display
