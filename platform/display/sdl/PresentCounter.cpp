/*
 * Keeps a running count of frames in a file by overwriting the same bytes each time; without an
 * open file it still counts but writes nothing.
 */
#include "PresentCounter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace display {

PresentCounter::PresentCounter() {
  const char* path = std::getenv("SMIRREL_COUNT_PRESENTS");
  if (path == nullptr || *path == '\0') return;
  fFile = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fFile < 0) std::fprintf(stderr, "%s: cannot write %s\n", program_invocation_short_name, path);
  // Puts a zero there before the first frame.
  Write();
}

PresentCounter::~PresentCounter() {
  if (fFile >= 0) close(fFile);
}

void PresentCounter::Count() {
  fPresents++;
  Write();
}

void PresentCounter::Write() {
  if (fFile < 0) return;
  // Fixed width, so a reader never sees a shorter number's leftovers.
  char line[32];
  // 20 digits hold the largest 64-bit count, 18446744073709551615; with the newline that is 21
  // bytes.
  const int length =
      std::snprintf(line, sizeof line, "%020llu\n", static_cast<unsigned long long>(fPresents));
  [[maybe_unused]] const ssize_t written = pwrite(fFile, line, static_cast<size_t>(length), 0);
}

}  // namespace display
