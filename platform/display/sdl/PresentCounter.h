// For tests: SMIRREL_COUNT_PRESENTS=FILE keeps in FILE the number of frames
// the desktop display has put on the screen so far, rewritten at each.
#pragma once

#include <cstdint>

namespace display {

class PresentCounter {
 public:
  // Reads SMIRREL_COUNT_PRESENTS; counts nothing when it is unset.
  PresentCounter();
  ~PresentCounter();
  PresentCounter(const PresentCounter&) = delete;
  PresentCounter& operator=(const PresentCounter&) = delete;

  void Count();

 private:
  void Write();

  int fFile = -1;
  uint64_t fPresents = 0;
};

}  // namespace display
