/*
 * Plays a recorded script into a window, driven by the window's own callbacks. Start, FrameShown
 * and Flushed each lead to Advance, which reads steps and posts pointer events until it meets a
 * wait: for frames, for a flush, or the end. fRemaining and fAwaitingFlush record which wait is
 * on. Frame and flush calls before Start or after the end do nothing.
 */
#include "Playback.h"

#include <cstdio>

#include "FrameHash.h"

namespace session {

void Playback::Start(PointerSink& sink, int32_t width, int32_t height) {
  if (fSink != nullptr) return;
  fSink = &sink;
  fReader.emplace(fSource.Read());
  // Before the first frame the window shows its cleared content.
  fShownHash = ClearedFrameHash(width, height);
  Advance();
}

void Playback::FrameShown(const PixelView& pixels) {
  if (fSink == nullptr || fEnded) return;
  fFrames++;
  // With 3 frames to wait for, two calls return here and the third goes on. Only that last frame
  // is hashed, before Advance, which may at once read a check against it.
  if (--fRemaining > 0) return;
  if (fSource.ReadsChecks()) fShownHash = FrameHash(pixels);
  Advance();
}

void Playback::Flushed() {
  // The update that ends a batch: the window has handled the batch, and
  // the next frame waits until it has handled what comes now.
  if (fSink == nullptr || fEnded || !fAwaitingFlush) return;
  Advance();
}

void Playback::Release() {
  if (fSink != nullptr && fHeld) {
    // Cleared first, since Post passes fHeld along with the event.
    fHeld = false;
    Post(PointerSink::Action::kUp);
  }
  fEnded = true;
}

void Playback::Post(PointerSink::Action action) { fSink->Pointer(action, fX, fY, fHeld); }

void Playback::Advance() {
  int posted = 0;
  fAwaitingFlush = false;
  while (fRemaining == 0) {
    // Tested before a step is read, so none is lost over the wait: 600 moves go as 256, 256 and
    // 88.
    if (posted == kEventsPerBatch) {
      // Set before Update, so that even a flush during that call is accepted.
      fAwaitingFlush = true;
      fSink->Update();
      return;
    }
    Step step;
    if (!fReader->Next(step)) {
      if (fReader->Error()) fReadError = fReader->Error();
      fEnded = true;
      return;
    }
    switch (step.kind) {
      case Step::Kind::Move:
        fX = step.x, fY = step.y;
        Post(PointerSink::Action::kMove);
        posted++;
        break;
      case Step::Kind::Down:
        fX = step.x, fY = step.y;
        fHeld = true;
        Post(PointerSink::Action::kDown);
        posted++;
        break;
      case Step::Kind::Up:
        // Without a point, the button goes up where the pointer last was.
        if (step.hasPoint) fX = step.x, fY = step.y;
        fHeld = false;
        Post(PointerSink::Action::kUp);
        posted++;
        break;
      case Step::Kind::Frames:
        fRemaining = step.frames;
        break;
      case Step::Kind::Shown:
        Check(step);
        break;
    }
  }
}

void Playback::Check(const Step& step) {
  if (step.hash == fShownHash) {
    fChecksPassed++;
    return;
  }
  // Later mismatches are dropped, but later matches still count.
  if (fMismatch) return;
  char text[160];
  std::snprintf(text, sizeof text,
                ":%lld: after frame %lld the frame shown is not the one recorded "
                "(hash %016llx, recorded %016llx)",
                static_cast<long long>(step.line), static_cast<long long>(fFrames),
                static_cast<unsigned long long>(fShownHash),
                static_cast<unsigned long long>(step.hash));
  fMismatch = fSource.Name() + text;
}

}  // namespace session
