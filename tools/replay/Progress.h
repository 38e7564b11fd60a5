// One progress line on a terminal: frames done of all, frames per second
// and the time left, rewritten in place at most a few times a second and
// cleared at the end. Shown only once a run has lasted a second, and never
// when standard error is not a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace replay {

class Progress {
 public:
  // `total` frames, 0 when not known; `stream` is the terminal.
  Progress(int64_t total, FILE* stream);
  // Whether `stream` is a terminal.
  static bool Wanted(FILE* stream);

  void Frame(int64_t number);
  void Clear();

 private:
  using Clock = std::chrono::steady_clock;

  int64_t fTotal;
  FILE* fStream;
  Clock::time_point fStart;
  Clock::time_point fNextShow;
  bool fShown = false;
};

}  // namespace replay
