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

// Feeds the script's events to the window as the frames come, a batch at a
// time: a batch ends with an update of the window, whose flush brings the
// next batch, so the window's queue stays short and every event before a
// `frames` command is still handled before the first of those frames.
class ReplayDriver : public headless::Driver {
 public:
  // Events posted before the window gets the next batch.
  static constexpr int kEventsPerBatch = 256;

  // Reads `script` again from its start; checks the frames against the
  // script's frame checks if it was opened to read them.
  ReplayDriver(ScriptSource& script, FrameOutputs& outputs, bool answerNice, FILE* text);

  void WindowOpened(display::Host& host, const display::WindowSetup& setup) override;
  void FrameSynced(display::Host& host, display::WindowId window,
                   const display::PixelView& pixels) override;
  int32 AlertShown(const display::AlertContent& alert) override;
  status_t LaunchRequested(const std::string& signature,
                           const std::vector<std::string>& args) override;
  void Flushed(display::WindowId window, const display::PixelView& pixels) override;

  int64_t Frames() const { return fFrames; }
  double Seconds() const;
  bool Reported() const { return fReported; }
  // The first error writing the text, as errno gave it, or 0.
  int TextError() const { return fTextError; }
  // The first frame check that failed, as "NAME:LINE: reason".
  const std::optional<std::string>& Mismatch() const { return fMismatch; }
  int64_t ChecksPassed() const { return fChecksPassed; }
  // The script could not be read again as it was checked.
  const std::optional<std::string>& ScriptError() const { return fScriptError; }

 private:
  // Delivers the script's events up to its next frames (a batch of them,
  // then an update that brings the rest), or closes the window at its end.
  void Advance();
  void Check(const Step& step);
  void NoteTextWritten(bool ok);

  ScriptReader fReader;
  std::string fScriptName;
  bool fVerify;
  FrameOutputs& fOutputs;
  bool fAnswerNice;
  FILE* fText;
  display::Host* fHost = nullptr;
  bool fStreaming = false;  // events of this gap are still to be posted
  uint64_t fShownHash = 0;  // with checks: the frame shown now
  int64_t fChecksPassed = 0;
  std::optional<std::string> fMismatch;
  std::optional<std::string> fScriptError;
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
