// Drives the program over the headless display from a pointer script.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "HeadlessDisplay.h"
#include "Outputs.h"
#include "Playback.h"
#include "ScriptSource.h"

namespace replay {

// Has the window's pilot play the script (session/Playback.h) and hands
// the frames to the outputs; closes the window as its close box does at
// the script's end.
class ReplayDriver : public headless::Driver, private display::PilotObserver {
 public:
  // Plays `script` from its start; checks the frames against the script's
  // frame checks if it was opened to read them. The alert's text and the
  // launches go to `text`, or nowhere when it is null.
  ReplayDriver(session::ScriptSource& script, FrameOutputs& outputs, bool answerNice, FILE* text);

  void WindowOpened(display::Host& host, const display::WindowSetup& setup) override;
  void FrameSynced(display::Host& host, display::WindowId window,
                   const display::PixelView& pixels) override;
  int32 AlertShown(const display::AlertContent& alert) override;
  status_t LaunchRequested(const std::string& signature,
                           const std::vector<std::string>& args) override;

  int64_t Frames() const { return fFrames; }
  double Seconds() const;
  bool Reported() const { return fReported; }
  // The first error writing the text, as errno gave it, or 0.
  int TextError() const { return fTextError; }
  // Once the program has run: the first frame check that failed, as
  // "NAME:LINE: reason", and the checks that passed.
  const std::optional<std::string>& Mismatch() const { return fPlayback.Mismatch(); }
  int64_t ChecksPassed() const { return fPlayback.ChecksPassed(); }
  // The script could not be read again as it was checked.
  const std::optional<std::string>& ScriptError() const { return fPlayback.ReadError(); }

 private:
  // The pilot's word: the script has ended.
  void SessionEnded(display::WindowId window) override;
  // As the close box does; the window handles it before the render
  // thread's next frame.
  void Close();
  void NoteTextWritten(bool ok);

  session::Playback fPlayback;
  FrameOutputs& fOutputs;
  bool fAnswerNice;
  FILE* fText;
  display::Host* fHost = nullptr;
  display::WindowId fWindow = -1;
  int64_t fFrames = 0;
  bool fClosed = false;
  bool fReported = false;
  int fTextError = 0;
  bigtime_t fStart = 0;
  bigtime_t fEnd = 0;
  std::vector<uint8_t> fFrame;
};

}  // namespace replay
