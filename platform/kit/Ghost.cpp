#include "kit/Ghost.h"

#include <algorithm>
#include <cmath>

namespace kit {
namespace {

// Kept off the very edge, where a person's strokes seldom go.
constexpr int32_t kMargin = 4;
// One start in this many is a burst of quick presses.
constexpr int32_t kBurstOdds = 5;

using Action = session::PointerSink::Action;

}  // namespace

Ghost::Ghost(uint32_t seed, int32_t width, int32_t height)
    : fState(0x9E3779B97F4A7C15ull ^ seed),
      fWidth(std::max(width, 2 * kMargin + 1)),
      fHeight(std::max(height, 2 * kMargin + 1)),
      fX(static_cast<float>(fWidth) / 2),
      fY(static_cast<float>(fHeight) / 2),
      fTargetX(fX),
      fTargetY(fY) {
  // A short look before the first stroke.
  fFramesLeft = Between(10, 40);
}

uint32_t Ghost::Random() {
  // splitmix64: small, fast and the same on every platform.
  uint64_t z = (fState += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
}

int32_t Ghost::Between(int32_t low, int32_t high) {
  return low + static_cast<int32_t>(Random() % static_cast<uint32_t>(high - low + 1));
}

void Ghost::PickTarget() {
  fTargetX = static_cast<float>(Between(kMargin, fWidth - 1 - kMargin));
  fTargetY = static_cast<float>(Between(kMargin, fHeight - 1 - kMargin));
  // Slow curls and quick sweeps.
  fStep = static_cast<float>(Between(5, 40)) / 10.0f;
}

void Ghost::Post(session::PointerSink& sink, session::PointerSink::Action action) {
  sink.Pointer(action, std::floor(fX), std::floor(fY), fHeld);
}

void Ghost::Release(session::PointerSink& sink) {
  if (!fHeld) return;
  fHeld = false;
  Post(sink, Action::kUp);
}

void Ghost::NextFrame(session::PointerSink& sink) {
  if (--fFramesLeft > 0) {
    if (fPhase != Phase::kDragging) return;
    // Along the stroke toward its target; a new target once there.
    const float dx = fTargetX - fX, dy = fTargetY - fY;
    const float distance = std::sqrt(dx * dx + dy * dy);
    if (distance <= fStep) {
      fX = fTargetX;
      fY = fTargetY;
      PickTarget();
    } else {
      fX += dx / distance * fStep;
      fY += dy / distance * fStep;
    }
    Post(sink, Action::kMove);
    return;
  }

  switch (fPhase) {
    case Phase::kResting:
      if (Between(1, kBurstOdds) == 1) {
        // Quick presses around one spot.
        fPhase = Phase::kBurst;
        fBurstPresses = Between(3, 6);
        PickTarget();
        fX = fTargetX;
        fY = fTargetY;
      } else {
        fPhase = Phase::kDragging;
        PickTarget();
        fX = fTargetX;
        fY = fTargetY;
        PickTarget();
      }
      Post(sink, Action::kMove);
      fHeld = true;
      Post(sink, Action::kDown);
      fFramesLeft = fPhase == Phase::kBurst ? Between(2, 6) : Between(30, 240);
      return;
    case Phase::kDragging:
      fHeld = false;
      Post(sink, Action::kUp);
      fPhase = Phase::kResting;
      // Mostly short pauses, now and then a long one.
      fFramesLeft = Between(1, 6) == 1 ? Between(180, 420) : Between(15, 90);
      return;
    case Phase::kBurst:
      if (fHeld) {
        fHeld = false;
        Post(sink, Action::kUp);
        fFramesLeft = Between(2, 5);
        if (--fBurstPresses == 0) {
          fPhase = Phase::kResting;
          fFramesLeft = Between(20, 90);
        }
      } else {
        fX = std::clamp(fX + static_cast<float>(Between(-12, 12)), static_cast<float>(kMargin),
                        static_cast<float>(fWidth - 1 - kMargin));
        fY = std::clamp(fY + static_cast<float>(Between(-12, 12)), static_cast<float>(kMargin),
                        static_cast<float>(fHeight - 1 - kMargin));
        Post(sink, Action::kMove);
        fHeld = true;
        Post(sink, Action::kDown);
        fFramesLeft = Between(2, 6);
      }
      return;
  }
}

}  // namespace kit
