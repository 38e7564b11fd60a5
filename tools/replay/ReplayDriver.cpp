/*
 * Plays a script into the program's window and passes the frames shown to the outputs.
 * WindowOpened starts the clock and hands the window to fPlayback; FrameSynced then numbers the
 * window's frames and copies out those the outputs want. The script's end and a failed output both
 * lead to Close, after which frames are ignored. Alert texts and launches go to fText, and the
 * first error writing them is kept.
 */
#include "ReplayDriver.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "AppDefs.h"
#include "ClipPlan.h"
#include "ClosingAnswer.h"
#include "OS.h"

namespace replay {

ReplayDriver::ReplayDriver(session::ScriptSource& script, FrameOutputs& outputs, bool answerNice,
                           FILE* text)
    : fPlayback(script), fOutputs(outputs), fAnswerNice(answerNice), fText(text) {
  fFrame.resize(kFrameBytes);
}

void ReplayDriver::WindowOpened(display::Host& host, const display::WindowSetup& setup) {
  if (fWindow >= 0) return;  // the program has one window
  fWindow = setup.id;
  fHost = &host;
  fStart = system_time();
  display::PilotRules rules;
  rules.personTakesOver = false;
  rules.observer = this;
  host.PilotSession(fWindow, fPlayback, rules);
}

void ReplayDriver::SessionEnded(display::WindowId) { Close(); }

void ReplayDriver::Close() {
  // The script's end and a failed output can both come here; the first one posts the request and
  // sets the end time.
  if (fClosed) return;
  fHost->PostCloseRequest(fWindow);
  fOutputs.EndProgress();
  fClosed = true;
  fEnd = system_time();
}

void ReplayDriver::FrameSynced(display::Host&, display::WindowId window,
                               const display::PixelView& pixels) {
  if (window != fWindow || fClosed) return;
  // Counted before Wants() is asked, so frames left out still take a number and show in Frames().
  const int64_t number = ++fFrames;
  if (!fOutputs.Wants(number)) return;
  // The frame buffer is the top-left kWidth x kHeight of the window's
  // content.
  session::CopyFrame(pixels.bits, size_t(pixels.bytesPerRow), pixels.width, pixels.height,
                     fFrame.data(), kWidth, kHeight);
  fOutputs.Frame(number, fFrame.data());
  // Nothing more can be written: the rest of the script is not played.
  if (fOutputs.Failed()) Close();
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
  // Zero means no error here, so a failure that left errno at 0 is kept as EIO.
  if (!ok && fTextError == 0) fTextError = errno ? errno : EIO;
}

// The times are in microseconds: 2,500,000 apart gives 2.5. Without a Close() fEnd is still 0, and
// so is the result.
double ReplayDriver::Seconds() const { return fEnd > fStart ? (fEnd - fStart) / 1e6 : 0.0; }

}  // namespace replay
