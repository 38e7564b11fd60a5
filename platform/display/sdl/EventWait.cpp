#include "EventWait.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "EndSignals.h"
#include "WaylandDesktop.h"
#include "X11Desktop.h"

namespace display {
namespace {

// The signal handler reaches these, so they are the process's.
std::atomic<int> gWakeFd{-1};
std::atomic<int> gInterrupts{0};
std::atomic<bool> gInterrupted{false};  // once ever

void Signal(int fd) {
  const uint64_t one = 1;
  // A full counter still wakes: nothing to do if the write fails.
  [[maybe_unused]] const ssize_t written = write(fd, &one, sizeof one);
}

void Drain(int fd) {
  uint64_t count;
  [[maybe_unused]] const ssize_t got = read(fd, &count, sizeof count);
}

void OnInterrupt(int) {
  // The second ends the program here, whatever the threads are doing.
  if (gInterrupted.exchange(true)) EndByInterrupt();
  const int saved = errno;
  gInterrupts.fetch_add(1);
  const int fd = gWakeFd.load();
  if (fd >= 0) Signal(fd);
  errno = saved;
}

}  // namespace

EventWait::EventWait() { gWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

bool EventWait::Ready() const { return gWakeFd.load() >= 0; }

void EventWait::CatchInterrupts() {
  // A SIGINT the program was started ignoring (a background job of a shell
  // script) stays ignored, as every program leaves it.
  struct sigaction was {};
  if (sigaction(SIGINT, nullptr, &was) != 0 || was.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // Not deferred: the second's raise() in the handler must end us.
  action.sa_flags = SA_RESTART | SA_NODEFER;
  sigaction(SIGINT, &action, nullptr);
}

EventWait::~EventWait() {
  const int fd = gWakeFd.exchange(-1);
  if (fd >= 0) close(fd);
}

void EventWait::SetX11(void* connection) { fX11 = connection; }

void EventWait::SetWayland(void* connection) { fWayland = connection; }

void EventWait::Wake() {
  // One write is enough, however many threads call.
  if (fWoken.exchange(true)) return;
  const int fd = gWakeFd.load();
  if (fd >= 0) Signal(fd);
}

void EventWait::ClearWake() {
  fWoken = false;
  const int fd = gWakeFd.load();
  if (fd >= 0) Drain(fd);
}

int EventWait::TakeInterrupts() { return gInterrupts.exchange(0); }

int EventWait::PrepareToSleep(bool& writable) {
  writable = false;
  if (fX11 != nullptr) return X11PrepareToSleep(fX11);
  if (fWayland != nullptr) return WaylandPrepareToSleep(fWayland, writable);
  return -2;  // no connection: the wake-up alone
}

void EventWait::EndSleep() {
  if (fWayland != nullptr && fX11 == nullptr) WaylandEndSleep(fWayland);
}

bool EventWait::ConnectionHasInput() {
  if (fX11 != nullptr) return X11HasInput(fX11);
  if (fWayland != nullptr) return WaylandReadInput(fWayland);
  return true;
}

bool EventWait::Sleep(int timeoutMs) {
  bool writable = false;
  const int fd = PrepareToSleep(writable);
  if (fd == -1) return true;
  pollfd fds[2] = {{gWakeFd.load(), POLLIN, 0},
                   {fd, static_cast<short>(POLLIN | (writable ? POLLOUT : 0)), 0}};
  const int count = fd >= 0 ? 2 : 1;
  const int ready = poll(fds, count, timeoutMs);
  // A wake-up is seen here; Woken() keeps it for the caller.
  if (ready > 0 && (fds[0].revents & POLLIN) != 0) Drain(fds[0].fd);
  if (fd >= 0) EndSleep();
  return fd < 0 || (ready > 0 && fds[1].revents != 0);
}

}  // namespace display
