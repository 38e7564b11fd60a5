#include "ReplayDriver.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "AppDefs.h"
#include "ClipPlan.h"
#include "ClosingAnswer.h"
#include "ContentSize.h"
#include "OS.h"

namespace replay {

ReplayDriver::ReplayDriver(ScriptSource& script, FrameOutputs& outputs, bool answerNice, FILE* text)
    : fReader(script.Read()),
      fFeed(script.Name()),
      fVerify(script.ReadsChecks()),
      fOutputs(outputs),
      fAnswerNice(answerNice),
      fText(text) {
  fFrame.resize(kFrameBytes);
}

void ReplayDriver::WindowOpened(display::Host& host, const display::WindowSetup& setup) {
  if (fFeed.Window() >= 0) return;  // the program has one window
  const auto [width, height] = display::ContentSizeOf(setup.frame);
  fFeed.Start(host, setup.id, width, height);
  fHost = &host;
  fStart = system_time();
  Advance();
}

void ReplayDriver::Advance() {
  if (fFeed.Advance(fReader)) return;
  if (fReader.Error() && !fScriptError) fScriptError = fReader.Error();
  // As the close box does; the window handles it before the render
  // thread's next frame.
  Close();
}

void ReplayDriver::Close() {
  fHost->PostCloseRequest(fFeed.Window());
  fOutputs.EndProgress();
  fClosed = true;
  fEnd = system_time();
}

void ReplayDriver::FrameSynced(display::Host&, display::WindowId window,
                               const display::PixelView& pixels) {
  if (window != fFeed.Window() || fClosed) return;
  const bool due = fFeed.FrameShown(pixels, fVerify);
  const int64_t number = fFeed.Frames();
  if (fOutputs.Wants(number)) {
    // The frame buffer is the top-left kWidth x kHeight of the window's
    // content.
    session::CopyFrame(pixels.bits, size_t(pixels.bytesPerRow), pixels.width, pixels.height,
                       fFrame.data(), kWidth, kHeight);
    fOutputs.Frame(number, fFrame.data());
    if (fOutputs.Failed()) {
      // Nothing more can be written: the rest of the script is not played.
      Close();
      return;
    }
  }
  if (due) Advance();
}

void ReplayDriver::Flushed(display::WindowId window, const display::PixelView&) {
  // The update that ends a batch: the window has handled the batch, and
  // the render thread waits until it has handled what comes now.
  if (window != fFeed.Window() || fClosed || !fFeed.Flushed()) return;
  Advance();
}

int32 ReplayDriver::AlertShown(const display::AlertContent& alert) {
  fReported = true;
  if (fText != nullptr)
    NoteTextWritten(std::fputs(alert.text.c_str(), fText) >= 0 && std::fflush(fText) == 0);
  return session::ClosingAnswer(alert.buttons, fAnswerNice);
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

double ReplayDriver::Seconds() const { return fEnd > fStart ? (fEnd - fStart) / 1e6 : 0.0; }

}  // namespace replay
