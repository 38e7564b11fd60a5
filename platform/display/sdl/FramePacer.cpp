#include "FramePacer.h"

namespace display {

void FramePacer::SetPeriod(int64_t periodNs) {
  if (periodNs == fPeriod) return;
  fPeriod = periodNs;
  fStarted = false;
}

int64_t FramePacer::NextPresent(int64_t now) {
  if (fPeriod <= 0) return now;
  if (!fStarted || now >= fNext + fPeriod) {
    // First frame, or a whole slot missed: show it now and count from here.
    fStarted = true;
    fNext = now + fPeriod;
    return now;
  }
  const int64_t slot = fNext;
  fNext += fPeriod;
  return slot > now ? slot : now;
}

}  // namespace display
