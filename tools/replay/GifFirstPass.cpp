/*
 * Runs the program once in a forked child to count colours, and brings the 256 palette entries
 * back through a pipe. The child counts, builds and writes them; the parent reads until it has
 * them all, reaps the child, and accepts them only if the child also exited with 0. Forking keeps
 * what the run changes in memory out of the parent.
 */
#include "GifFirstPass.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include "HeadlessDisplay.h"
#include "ReplayDriver.h"

namespace replay {

bool MakeGifPalette(session::ScriptSource& script, const ReplayOptions& options,
                    void (*runProgram)(), session::GifPalette& result) {
  int channel[2];
  if (pipe(channel) != 0) return false;
  // The child inherits a copy of any buffered text, which would come out twice if both processes
  // flushed it.
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) {
    close(channel[0]);
    close(channel[1]);
    return false;
  }
  if (child == 0) {
    // Ends with the tool, however the tool ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that ended before prctl took effect sends no signal.
    if (getppid() != parent) _exit(1);
    close(channel[0]);
    session::GifPalette palette;
    FrameOutputs counting;
    counting.CountColours(&palette, options);
    FILE* quiet = std::fopen("/dev/null", "w");
    if (quiet == nullptr) _exit(1);
    ReplayDriver driver(script, counting, options.answerNice, quiet);
    headless::SetDriver(&driver);
    runProgram();
    palette.Build();
    const auto& entries = palette.Entries();
    const char* bytes = reinterpret_cast<const char*>(entries.data());
    size_t left = sizeof entries;
    while (left > 0) {
      const ssize_t n = write(channel[1], bytes, left);
      if (n <= 0) _exit(1);
      bytes += n;
      left -= static_cast<size_t>(n);
    }
    _exit(0);
  }
  // While the parent held this end open, its read would never see the end of a child that failed
  // early.
  close(channel[1]);
  std::array<uint32_t, 256> entries;
  char* bytes = reinterpret_cast<char*>(entries.data());
  size_t got = 0;
  while (got < sizeof entries) {
    const ssize_t n = read(channel[0], bytes + got, sizeof entries - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(channel[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (got != sizeof entries || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  result.Set(entries);
  return true;
}

}  // namespace replay
