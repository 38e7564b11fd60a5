#include "DisplayLoss.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace display {
namespace {

char gMessage[512] = "the display went away\n";
std::atomic<pid_t> gSpeaker{0};
// The first thread that found the display gone.
std::atomic<pid_t> gEnder{0};

void OnBrokenPipe(int) {}

}  // namespace

void CatchBrokenPipes() {
  struct sigaction action {};
  action.sa_handler = OnBrokenPipe;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGPIPE, &action, nullptr);
}

void PrepareForDisplayLoss(const char* display) {
  std::snprintf(gMessage, sizeof gMessage, "%s: the display %s went away\n",
                program_invocation_short_name, display != nullptr ? display : "");
  gSpeaker = getpid();
}

void EndForLostDisplay() {
  // Every thread that touches the dead connection ends up here. The first
  // says it and ends the process; the others wait for that end, since their
  // own _exit could come before its line. (Bounded: if that line's write
  // hangs, the process still ends. And the first, back here from a signal
  // handler, has nothing to wait for.)
  pid_t ender = 0;
  if (!gEnder.compare_exchange_strong(ender, gettid())) {
    if (ender != gettid())
      for (int waited = 0; waited < 2000; waited++) usleep(1000);
    _exit(1);
  }
  const pid_t speaker = gSpeaker.load();
  // A forked copy that shows the alert: its parent lost the display too,
  // but waits for this child without handling events. AlertSignals turns
  // this signal into the parent's end.
  if (getpid() != speaker && getppid() == speaker) kill(speaker, kDisplayLostSignal);
  if (getpid() == speaker) {
    size_t length = 0;
    while (gMessage[length] != '\0') length++;
    // One write, so the line stays whole; nothing to do if it fails.
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, gMessage, length);
  }
  // Without exit handlers and static destructors, but with what was set
  // up for an end like this one (the recording's last lines).
  std::quick_exit(1);
}

}  // namespace display
