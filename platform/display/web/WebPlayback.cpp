#include "WebPlayback.h"

#include <vector>

#include "AppDefs.h"
#include "FrameHash.h"
#include "InterfaceDefs.h"

namespace web {

Playback::~Playback() {
  fReader.reset();
  if (fIn != nullptr) std::fclose(fIn);
}

std::optional<std::string> Playback::Load(std::string text, const std::string& name) {
  fText = std::move(text);
  fName = name;
  // fmemopen wants a buffer of at least one byte.
  if (fText.empty()) fText.push_back('\n');
  FILE* in = fmemopen(fText.data(), fText.size(), "rb");
  if (in == nullptr) return name + ": cannot be read here";
  replay::ScriptReader check(in, fName, true);
  replay::Step step;
  while (check.Next(step)) {
  }
  if (check.Error()) {
    std::fclose(in);
    return *check.Error();
  }
  fTotalFrames = check.TotalFrames();
  std::rewind(in);
  fIn = in;
  fReader.emplace(fIn, fName, true);
  return std::nullopt;
}

void Playback::Start(display::Host& host, display::WindowId window, int32 width, int32 height) {
  if (!Loaded() || fWindow >= 0) return;  // the program has one window
  fHost = &host;
  fWindow = window;
  // Before the first frame the window shows its cleared content.
  fShownHash = display::ClearedFrameHash(width, height);
  Advance();
}

void Playback::FrameShown(display::WindowId window, const display::PixelView& pixels) {
  if (window != fWindow || fEnded) return;
  fFrames++;
  if (--fRemaining > 0) return;
  fShownHash = display::FrameHash(pixels);
  Advance();
}

void Playback::Flushed(display::WindowId window) {
  // The update that ends a batch: the window has handled it, and the render
  // thread waits until it has handled what comes now.
  if (window != fWindow || fEnded || !fStreaming) return;
  Advance();
}

void Playback::Advance() {
  display::Host& host = *fHost;
  int posted = 0;
  fStreaming = false;
  while (fRemaining == 0) {
    if (posted == kEventsPerBatch) {
      host.PostUpdate(fWindow);
      fStreaming = true;
      return;
    }
    replay::Step step;
    if (!fReader->Next(step)) {
      fEnded = true;
      return;
    }
    switch (step.kind) {
      case replay::Step::Kind::Move:
        fPointer = BPoint(step.x, step.y);
        host.PostPointer(fWindow, B_MOUSE_MOVED, fPointer, 0);
        posted++;
        break;
      case replay::Step::Kind::Down:
        fPointer = BPoint(step.x, step.y);
        host.PostPointer(fWindow, B_MOUSE_DOWN, fPointer, B_PRIMARY_MOUSE_BUTTON);
        posted++;
        break;
      case replay::Step::Kind::Up:
        if (step.hasPoint) fPointer = BPoint(step.x, step.y);
        host.PostPointer(fWindow, B_MOUSE_UP, fPointer, 0);
        posted++;
        break;
      case replay::Step::Kind::Frames:
        fRemaining = step.frames;
        break;
      case replay::Step::Kind::Shown:
        Check(step);
        break;
    }
  }
}

void Playback::Check(const replay::Step& step) {
  if (step.hash == fShownHash) {
    fChecksPassed++;
    return;
  }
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

}  // namespace web
