// smirrel-replay: the program over the headless display, fed by a pointer
// script, writing the frames it renders.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "MyApp.h"
#include "ReplayDriver.h"
#include "Script.h"
#include "linklist.h"
#include "Render.h"

namespace {

constexpr char kUsage[] =
    "Usage: smirrel-replay [OPTION]... SCRIPT\n"
    "Runs Smirrel over a headless display, fed by the pointer script SCRIPT\n"
    "('-' for standard input), then closes its window as the close box does.\n"
    "\n"
    "Script: one command a line; '#' starts a comment.\n"
    "  move X Y     the pointer moved to (X, Y), view coordinates\n"
    "  down X Y     a button was pressed at (X, Y)\n"
    "  up [X Y]     the button was released\n"
    "  frames N     the render loop finishes N more frames\n"
    "A recording (SMIRREL_RECORD=FILE smirrel) is such a script, with frame\n"
    "checks: a line '# shown HASH' gives the hash of the frame shown there.\n"
    "\n"
    "Options:\n"
    "  --raw FILE         write every frame's buffer (320 x 200 x 4 bytes: blue,\n"
    "                     green, red, alpha), one after the other, to FILE;\n"
    "                     '-' for standard output\n"
    "  --png FILE         write the last frame as a PNG image\n"
    "  --frames-png DIR   write frames as DIR/frame-NNNNNN.png\n"
    "  --every N          with --frames-png: every Nth frame only (default 1)\n"
    "  --answer BUTTON    answer the closing alert with 'nice' (default) or 'other'\n"
    "  --verify           check every frame check of SCRIPT against the frame\n"
    "                     shown; the first that differs is reported (status 3)\n"
    "  --help             show this help\n"
    "\n"
    "The closing alert's text and any launch ('launch SIGNATURE ARG') go to\n"
    "standard output, or to standard error when --raw - takes standard output.\n"
    "A summary goes to standard error.\n"
    "\n"
    "Exit status: 0 on success, 1 when an output cannot be written, 2 for bad\n"
    "options or a bad script, 3 when --verify finds a frame that differs.\n";

int UsageError(const std::string& message) {
  std::fprintf(stderr, "smirrel-replay: %s\nTry 'smirrel-replay --help'.\n", message.c_str());
  return 2;
}

bool ParseWholeNumber(const char* text, int64_t& value) {
  if (*text == '\0' || std::strlen(text) > 9) return false;
  value = 0;
  for (const char* c = text; *c; c++) {
    if (*c < '0' || *c > '9') return false;
    value = value * 10 + (*c - '0');
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  replay::ReplayOptions options;
  std::string scriptPath;
  bool everyGiven = false;
  bool verify = false;
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--raw") {
      if (!value(options.rawPath) || options.rawPath.empty())
        return UsageError("--raw needs a file name");
    } else if (arg == "--png") {
      if (!value(options.pngPath) || options.pngPath.empty() || options.pngPath == "-")
        return UsageError("--png needs a file name");
    } else if (arg == "--frames-png") {
      if (!value(options.framesDirectory) || options.framesDirectory.empty())
        return UsageError("--frames-png needs a directory");
    } else if (arg == "--every") {
      std::string text;
      if (!value(text) || !ParseWholeNumber(text.c_str(), options.every) || options.every < 1)
        return UsageError("--every needs a whole number from 1 to 999999999");
      everyGiven = true;
    } else if (arg == "--answer") {
      std::string text;
      if (!value(text) || (text != "nice" && text != "other"))
        return UsageError("--answer takes 'nice' or 'other'");
      options.answerNice = text == "nice";
    } else if (arg == "--verify") {
      verify = true;
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
      return UsageError("unknown option '" + arg + "'");
    } else if (scriptPath.empty()) {
      scriptPath = arg;
    } else {
      return UsageError("more than one script given ('" + scriptPath + "' and '" + arg + "')");
    }
  }
  if (scriptPath.empty()) return UsageError("no script given");
  if (everyGiven && options.framesDirectory.empty())
    return UsageError("--every goes with --frames-png");

  // The whole script is read and checked before anything is written.
  replay::ScriptSource script;
  if (auto error = script.Open(scriptPath, verify)) {
    std::fprintf(stderr, "%s\n", error->c_str());
    return 2;
  }

  // A closed pipe is reported as a write error, not a silent death.
  signal(SIGPIPE, SIG_IGN);
  replay::FrameOutputs outputs;
  if (auto error = outputs.Open(options)) {
    std::fprintf(stderr, "smirrel-replay: %s\n", error->c_str());
    return 1;
  }

  FILE* text = options.rawPath == "-" ? stderr : stdout;
  replay::ReplayDriver driver(script, outputs, options.answerNice, text);
  headless::SetDriver(&driver);
  (new MyApp)->Run();

  int status = 0;
  if (auto error = outputs.Close()) {
    std::fprintf(stderr, "smirrel-replay: %s\n", error->c_str());
    status = 1;
  }
  if (!driver.Reported()) {
    std::fprintf(stderr, "smirrel-replay: the program ended without its closing report\n");
    status = 1;
  }
  const double seconds = driver.Seconds();
  std::fprintf(stderr,
               "smirrel-replay: %lld frames, %lld particles alive, %.3f seconds, %.1f frames "
               "per second\n",
               static_cast<long long>(driver.Frames()), static_cast<long long>(CountLiveParticles()),
               seconds, seconds > 0 ? driver.Frames() / seconds : 0.0);
  if (driver.ScriptError() && status == 0) {
    std::fprintf(stderr, "smirrel-replay: %s changed while it was replayed: %s\n",
                 script.Name().c_str(), driver.ScriptError()->c_str());
    status = 2;
  }
  if (verify && driver.Mismatch()) {
    std::fprintf(stderr, "%s\n", driver.Mismatch()->c_str());
    if (status == 0) status = 3;
  } else if (verify) {
    std::fprintf(stderr, "smirrel-replay: all %lld frame checks passed\n",
                 static_cast<long long>(driver.ChecksPassed()));
  }
  if (driver.TextError() != 0 && status == 0) {
    std::fprintf(stderr, "smirrel-replay: cannot write %s: %s\n",
                 text == stdout ? "standard output" : "standard error",
                 std::strerror(driver.TextError()));
    status = 1;
  }
  return status;
}
