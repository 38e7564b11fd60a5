#include "ReplayDriver.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "AppDefs.h"
#include "OS.h"
#include "kit/Recorder.h"

namespace replay {

ReplayDriver::ReplayDriver(ScriptSource& script, FrameOutputs& outputs, bool answerNice,
                           FILE* text)
    : fReader(script.Read()),
      fScriptName(script.Name()),
      fVerify(script.ReadsChecks()),
      fOutputs(outputs),
      fAnswerNice(answerNice),
      fText(text) {
  fFrame.resize(kFrameBytes);
}

void ReplayDriver::WindowOpened(display::Host& host, const display::WindowSetup& setup) {
  if (fWindow >= 0) return;  // the program has one window
  fWindow = setup.id;
  fHost = &host;
  if (fVerify) {
    // Before the first frame the window shows its cleared content.
    const int32 width = setup.frame.IntegerWidth() + 1;
    const int32 height = setup.frame.IntegerHeight() + 1;
    const std::vector<uint8_t> cleared(size_t(width) * height * 4, 0);
    fShownHash = kit::Recorder::FrameHash(cleared.data(), width, height, width * 4);
  }
  fStart = system_time();
  Advance();
}

void ReplayDriver::Advance() {
  display::Host& host = *fHost;
  int posted = 0;
  fStreaming = false;
  while (fRemaining == 0) {
    if (posted == kEventsPerBatch) {
      host.PostUpdate(fWindow);
      fStreaming = true;
      return;
    }
    Step step;
    if (!fReader.Next(step)) {
      if (fReader.Error() && !fScriptError) fScriptError = fReader.Error();
      // As the close box does; the window handles it before the render
      // thread's next frame.
      host.PostCloseRequest(fWindow);
      fOutputs.EndProgress();
      fClosed = true;
      fEnd = system_time();
      return;
    }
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
}

void ReplayDriver::Check(const Step& step) {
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
  fMismatch = fScriptName + text;
}

void ReplayDriver::FrameSynced(display::Host&, display::WindowId window,
                               const display::PixelView& pixels) {
  if (window != fWindow || fClosed) return;
  fFrames++;
  if (fOutputs.Wants(fFrames)) {
    // The frame buffer is the top-left 320 x 200 of the window's content.
    for (int y = 0; y < kHeight && y < pixels.height; y++)
      std::memcpy(&fFrame[size_t{4} * kWidth * y], pixels.bits + size_t(pixels.bytesPerRow) * y,
                  size_t{4} * std::min(kWidth, pixels.width));
    fOutputs.Frame(fFrames, fFrame.data());
    if (fOutputs.Failed()) {
      // Nothing more can be written: the rest of the script is not played.
      fHost->PostCloseRequest(fWindow);
      fClosed = true;
      fEnd = system_time();
      return;
    }
  }
  if (--fRemaining > 0) return;
  if (fVerify)
    fShownHash = kit::Recorder::FrameHash(pixels.bits, pixels.width, pixels.height,
                                          pixels.bytesPerRow);
  Advance();
}

void ReplayDriver::Flushed(display::WindowId window, const display::PixelView&) {
  // The update that ends a batch: the window has handled the batch, and
  // the render thread waits until it has handled what comes now.
  if (window != fWindow || fClosed || !fStreaming) return;
  Advance();
}

int32 ReplayDriver::AlertShown(const display::AlertContent& alert) {
  fReported = true;
  if (fText != nullptr)
    NoteTextWritten(std::fputs(alert.text.c_str(), fText) >= 0 && std::fflush(fText) == 0);
  const std::string wanted = fAnswerNice ? "Nice!" : "Other stuff";
  for (size_t i = 0; i < alert.buttons.size(); i++)
    if (alert.buttons[i] == wanted) return static_cast<int32>(i);
  return static_cast<int32>(alert.buttons.size()) - 1;
}

status_t ReplayDriver::LaunchRequested(const std::string& signature,
                                       const std::vector<std::string>& args) {
  if (fText == nullptr) return B_OK;
  std::string line = "launch " + signature;
  for (const std::string& arg : args) line += " " + arg;
  line += "\n";
  NoteTextWritten(std::fputs(line.c_str(), fText) >= 0 && std::fflush(fText) == 0);
  return B_OK;
}

void ReplayDriver::NoteTextWritten(bool ok) {
  if (!ok && fTextError == 0) fTextError = errno ? errno : EIO;
}

double ReplayDriver::Seconds() const {
  return fEnd > fStart ? (fEnd - fStart) / 1e6 : 0.0;
}

}  // namespace replay
