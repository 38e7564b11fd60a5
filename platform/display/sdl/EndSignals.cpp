#include "EndSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <initializer_list>
#include <thread>

#include "AlertSignals.h"

namespace display {
namespace {

// The SIGINT handler's pipe to the thread that watches it: read end, write
// end. Made once, never closed.
int gInterruptPipe[2] = {-1, -1};
std::atomic<int> gInterrupts{0};

void OnInterrupt(int) {
  if (gInterrupts.fetch_add(1) > 0) EndByInterrupt();
  const int saved = errno;
  const char byte = 0;
  // The pipe holds far more than one byte: this never blocks, never fails.
  [[maybe_unused]] const ssize_t written = write(gInterruptPipe[1], &byte, 1);
  errno = saved;
}

void CatchInterrupts() {
  struct sigaction was {};
  if (sigaction(SIGINT, nullptr, &was) != 0 || was.sa_handler == SIG_IGN) return;
  if (pipe2(gInterruptPipe, O_CLOEXEC) != 0) return;  // then SDL's own handling
  fcntl(gInterruptPipe[1], F_SETFL, O_NONBLOCK);
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // A second SIGINT may come while the first is handled: it ends the
  // program from there.
  action.sa_flags = SA_RESTART | SA_NODEFER;
  sigaction(SIGINT, &action, nullptr);
}

}  // namespace

void CatchEndingSignals() {
  struct sigaction action {};
  action.sa_handler = EndQuietlyOnSignal;
  sigemptyset(&action.sa_mask);
  for (int number : {SIGTERM, SIGHUP}) sigaction(number, &action, nullptr);
  CatchInterrupts();
}

void EndQuietlyOnSignal(int number) {
  const pid_t process = getpid();
  if (gettid() != process) {
    tgkill(process, process, number);
    return;
  }
  AlertSignals::EndHelper();
  std::quick_exit(0);
}

void WatchInterrupts(void (*interrupted)()) {
  if (gInterruptPipe[0] < 0) return;
  // Signals stay with the threads that handle them.
  sigset_t all, was;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &was);
  std::thread([interrupted] {
    for (;;) {
      char byte;
      const ssize_t got = read(gInterruptPipe[0], &byte, 1);
      if (got == 1) {
        interrupted();
      } else if (got < 0 && errno != EINTR) {
        return;
      }
    }
  }).detach();
  pthread_sigmask(SIG_SETMASK, &was, nullptr);
}

void EndByInterrupt() {
  AlertSignals::EndHelper();
  signal(SIGINT, SIG_DFL);
  raise(SIGINT);
  _exit(130);
}

}  // namespace display
