/*
 * Frame redraws one status line in place when enough time has passed and sets fShown; Clear erases
 * the line only if that is set.
 */
#include "Progress.h"

#include <unistd.h>

namespace replay {

Progress::Progress(int64_t total, FILE* stream)
    : fTotal(total),
      fStream(stream),
      fStart(Clock::now()),
      fNextShow(fStart + std::chrono::seconds(1)) {}

bool Progress::Wanted(FILE* stream) { return isatty(fileno(stream)) == 1; }

void Progress::Frame(int64_t number) {
  // The clock is read on every 64th frame only.
  if (number % 64 != 0) return;
  const Clock::time_point now = Clock::now();
  if (now < fNextShow) return;
  // Counted from now rather than from the old deadline, so a slow stretch is not followed by a
  // burst of redraws.
  fNextShow = now + std::chrono::milliseconds(200);
  const double seconds = std::chrono::duration<double>(now - fStart).count();
  // An average since the start: 6400 frames after 4 s give 1600 per second, and with fTotal 9600
  // that leaves 3200 / 1600 = 2 s.
  const double rate = seconds > 0 ? number / seconds : 0;
  if (fTotal > 0) {
    const double left = rate > 0 ? (fTotal - number) / rate : 0;
    std::fprintf(fStream,
                 "\r\033[Ksmirrel-replay: %lld of %lld frames, %.0f frames per second, "
                 "%.0f s left",
                 static_cast<long long>(number), static_cast<long long>(fTotal), rate, left);
  } else {
    std::fprintf(fStream, "\r\033[Ksmirrel-replay: %lld frames, %.0f frames per second",
                 static_cast<long long>(number), rate);
  }
  std::fflush(fStream);
  fShown = true;
}

void Progress::Clear() {
  if (!fShown) return;
  std::fputs("\r\033[K", fStream);
  std::fflush(fStream);
  fShown = false;
}

}  // namespace replay
