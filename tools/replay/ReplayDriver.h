// Drives the program over the headless display from a pointer script.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "HeadlessDisplay.h"
#include "Outputs.h"
#include "Script.h"
#include "ScriptFeed.h"

namespace replay {

// Feeds the script's events to the window as the frames come (ScriptFeed.h)
// and hands the frames to the outputs.
class ReplayDriver : public headless::Driver {
 public:
  // Reads `script` again from its start; checks the frames against the
  // script's frame checks if it was opened to read them. The alert's text
  // and the launches go to `text`, or nowhere when it is null.
  ReplayDriver(ScriptSource& script, FrameOutputs& outputs, bool answerNice, FILE* text);

  void WindowOpened(display::Host& host, const display::WindowSetup& setup) override;
  void FrameSynced(display::Host& host, display::WindowId window,
                   const display::PixelView& pixels) override;
  int32 AlertShown(const display::AlertContent& alert) override;
  status_t LaunchRequested(const std::string& signature,
                           const std::vector<std::string>& args) override;
  void Flushed(display::WindowId window, const display::PixelView& pixels) override;

  int64_t Frames() const { return fFeed.Frames(); }
  double Seconds() const;
  bool Reported() const { return fReported; }
  // The first error writing the text, as errno gave it, or 0.
  int TextError() const { return fTextError; }
  // The first frame check that failed, as "NAME:LINE: reason".
  const std::optional<std::string>& Mismatch() const { return fFeed.Mismatch(); }
  int64_t ChecksPassed() const { return fFeed.ChecksPassed(); }
  // The script could not be read again as it was checked.
  const std::optional<std::string>& ScriptError() const { return fScriptError; }

 private:
  // Delivers the script's events up to its next frames (a batch of them,
  // then an update that brings the rest), or closes the window at its end.
  void Advance();
  void Close();
  void NoteTextWritten(bool ok);

  ScriptReader fReader;
  ScriptFeed fFeed;
  bool fVerify;
  FrameOutputs& fOutputs;
  bool fAnswerNice;
  FILE* fText;
  display::Host* fHost = nullptr;
  std::optional<std::string> fScriptError;
  bool fClosed = false;
  bool fReported = false;
  int fTextError = 0;
  bigtime_t fStart = 0;
  bigtime_t fEnd = 0;
  std::vector<uint8_t> fFrame;
};

}  // namespace replay
