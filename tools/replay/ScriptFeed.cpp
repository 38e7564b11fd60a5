/*
 * Turns the steps of a script into pointer events for one window and counts its frames. Start()
 * must come first, because Advance() posts through the host stored there. Advance() posts until a
 * frame count has to be waited for or a batch is full; FrameShown() counts that wait down and
 * Flushed() reports the full batch, and either one answering true means Advance() is due again.
 */
#include "ScriptFeed.h"

#include <cstdio>

#include "AppDefs.h"
#include "FrameHash.h"
#include "InterfaceDefs.h"

namespace replay {

void ScriptFeed::Start(display::Host& host, display::WindowId window, int32 width, int32 height) {
  fHost = &host;
  fWindow = window;
  // Before the first frame the window shows its cleared content.
  fShownHash = display::ClearedFrameHash(width, height);
}

bool ScriptFeed::Advance(ScriptReader& reader) {
  display::Host& host = *fHost;
  int posted = 0;
  fStreaming = false;
  // A frame count of zero would leave fRemaining at zero, so the loop just reads on.
  while (fRemaining == 0) {
    if (posted == kEventsPerBatch) {
      host.PostUpdate(fWindow);
      fStreaming = true;
      return true;
    }
    Step step;
    if (!reader.Next(step)) return false;
    switch (step.kind) {
      case Step::Kind::Move:
        fPointer = BPoint(step.x, step.y);
        host.PostPointer(fWindow, B_MOUSE_MOVED, fPointer, 0);
        posted++;
        break;
      case Step::Kind::Down:
        fPointer = BPoint(step.x, step.y);
        host.PostPointer(fWindow, B_MOUSE_DOWN, fPointer, B_PRIMARY_MOUSE_BUTTON);
        posted++;
        break;
      case Step::Kind::Up:
        if (step.hasPoint) fPointer = BPoint(step.x, step.y);
        host.PostPointer(fWindow, B_MOUSE_UP, fPointer, 0);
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
  return true;
}

bool ScriptFeed::FrameShown(const display::PixelView& pixels, bool checked) {
  fFrames++;
  if (--fRemaining > 0) return false;
  // Checks are reached only after a wait ends, so hashing its last frame is enough.
  if (checked) fShownHash = display::FrameHash(pixels);
  return true;
}

void ScriptFeed::Check(const Step& step) {
  if (step.hash == fShownHash) {
    fChecksPassed++;
    return;
  }
  // The first mismatch is the one reported; later checks that match are still counted.
  if (fMismatch) return;
  char text[160];
  std::snprintf(text, sizeof text,
                ":%lld: after frame %lld the frame shown is not the one recorded "
                "(hash %016llx, recorded %016llx)",
                static_cast<long long>(step.line), static_cast<long long>(fFrames),
                static_cast<unsigned long long>(fShownHash),
                static_cast<unsigned long long>(step.hash));
  fMismatch = fName + text;
}

}  // namespace replay
