#include "ReplayDriver.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "AppDefs.h"
#include "OS.h"

namespace replay {

ReplayDriver::ReplayDriver(const std::vector<Step>& steps, FrameOutputs& outputs,
                           bool answerNice, FILE* text)
    : fSteps(steps), fOutputs(outputs), fAnswerNice(answerNice), fText(text) {
  fFrame.resize(kFrameBytes);
}

void ReplayDriver::WindowOpened(display::Host& host, const display::WindowSetup& setup) {
  if (fWindow >= 0) return;  // the program has one window
  fWindow = setup.id;
  fStart = system_time();
  Advance(host);
}

void ReplayDriver::Advance(display::Host& host) {
  while (fRemaining == 0) {
    if (fNext == fSteps.size()) {
      // As the close box does; the window handles it before the render
      // thread's next frame.
      host.PostCloseRequest(fWindow);
      fClosed = true;
      fEnd = system_time();
      return;
    }
    const Step& step = fSteps[fNext++];
    switch (step.kind) {
      case Step::Kind::Move:
        fPointer = BPoint(step.x, step.y);
        host.PostPointer(fWindow, B_MOUSE_MOVED, fPointer, 0);
        break;
      case Step::Kind::Down:
        fPointer = BPoint(step.x, step.y);
        host.PostPointer(fWindow, B_MOUSE_DOWN, fPointer, B_PRIMARY_MOUSE_BUTTON);
        break;
      case Step::Kind::Up:
        if (step.hasPoint) fPointer = BPoint(step.x, step.y);
        host.PostPointer(fWindow, B_MOUSE_UP, fPointer, 0);
        break;
      case Step::Kind::Frames:
        fRemaining = step.frames;
        break;
    }
  }
}

void ReplayDriver::FrameSynced(display::Host& host, display::WindowId window,
                               const display::PixelView& pixels) {
  if (window != fWindow || fClosed) return;
  fFrames++;
  if (fOutputs.Wants(fFrames)) {
    // The frame buffer is the top-left 320 x 200 of the window's content.
    for (int y = 0; y < kHeight && y < pixels.height; y++)
      std::memcpy(&fFrame[size_t{4} * kWidth * y], pixels.bits + size_t(pixels.bytesPerRow) * y,
                  size_t{4} * std::min(kWidth, pixels.width));
    fOutputs.Frame(fFrames, fFrame.data());
  }
  fRemaining--;
  Advance(host);
}

int32 ReplayDriver::AlertShown(const display::AlertContent& alert) {
  fReported = true;
  NoteTextWritten(std::fputs(alert.text.c_str(), fText) >= 0 && std::fflush(fText) == 0);
  const std::string wanted = fAnswerNice ? "Nice!" : "Other stuff";
  for (size_t i = 0; i < alert.buttons.size(); i++)
    if (alert.buttons[i] == wanted) return static_cast<int32>(i);
  return static_cast<int32>(alert.buttons.size()) - 1;
}

status_t ReplayDriver::LaunchRequested(const std::string& signature,
                                       const std::vector<std::string>& args) {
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
