// Drives the program over the headless display from a pointer script.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "HeadlessDisplay.h"
#include "Outputs.h"
#include "Script.h"

namespace replay {

class ReplayDriver : public headless::Driver {
 public:
  ReplayDriver(const std::vector<Step>& steps, FrameOutputs& outputs, bool answerNice,
               FILE* text);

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

 private:
  // Delivers the script's events up to its next frames, or closes the
  // window at its end.
  void Advance(display::Host& host);
  void NoteTextWritten(bool ok);

  const std::vector<Step>& fSteps;
  FrameOutputs& fOutputs;
  bool fAnswerNice;
  FILE* fText;
  size_t fNext = 0;
  int64_t fRemaining = 0;
  int64_t fFrames = 0;
  display::WindowId fWindow = -1;
  bool fClosed = false;
  bool fReported = false;
  int fTextError = 0;
  BPoint fPointer;
  bigtime_t fStart = 0;
  bigtime_t fEnd = 0;
  std::vector<uint8_t> fFrame;
};

}  // namespace replay
