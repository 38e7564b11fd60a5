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

struct ReplayOptions {
  std::string rawPath;  // "" for none, "-" for standard output
  std::string pngPath;
  std::string framesDirectory;
  int64_t every = 1;
  bool answerNice = true;
};

// Frame sinks, opened before the program starts.
class FrameOutputs {
 public:
  // The reason, naming the output, when one cannot be opened.
  std::optional<std::string> Open(const ReplayOptions& options);
  // Whether frame `number` goes to any output; the driver copies out only
  // the frames that do.
  bool Wants(int64_t number) const;
  void Frame(int64_t number, const uint8_t* frame);
  // Finishes every file; the first failure, naming the output.
  std::optional<std::string> Close();

 private:
  void Fail(const std::string& what, const std::string& reason);

  ReplayOptions fOptions;
  AtomicFile fRaw;
  FILE* fRawStream = nullptr;
  AtomicFile fPng;
  std::vector<uint8_t> fLast;
  bool fHaveLast = false;
  std::optional<std::string> fError;
};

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
