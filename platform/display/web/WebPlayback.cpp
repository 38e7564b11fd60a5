#include "WebPlayback.h"

#include <cstdio>
#include <utility>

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
  fFeed = replay::ScriptFeed(fName);
  return std::nullopt;
}

void Playback::Start(display::Host& host, display::WindowId window, int32 width, int32 height) {
  if (!Loaded() || fFeed.Window() >= 0) return;  // the program has one window
  fFeed.Start(host, window, width, height);
  Advance();
}

void Playback::FrameShown(display::WindowId window, const display::PixelView& pixels) {
  if (window != fFeed.Window() || fEnded) return;
  if (fFeed.FrameShown(pixels, true)) Advance();
}

void Playback::Flushed(display::WindowId window) {
  // The update that ends a batch: the window has handled it, and the render
  // thread waits until it has handled what comes now.
  if (window != fFeed.Window() || fEnded || !fFeed.Flushed()) return;
  Advance();
}

void Playback::Advance() { fEnded = !fFeed.Advance(*fReader); }

}  // namespace web
