// smirrel-replay: the program over the headless display, fed by a pointer
// script, writing the frames it renders.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "ClipCost.h"
#include "ClipEncoder.h"
#include "CommandLine.h"
#include "FfmpegLibraries.h"
#include "GifFirstPass.h"
#include "GifPalette.h"
#include "MyApp.h"
#include "Progress.h"
#include "Render.h"
#include "ReplayDriver.h"
#include "ScriptSource.h"
#include "SessionLink.h"
#include "StandardDescriptors.h"
#include "Usage.h"

namespace {

// Hands back status 2, so main can print the message and leave in a single return statement.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "smirrel-replay: %s\nTry 'smirrel-replay --help'.\n", message.c_str());
  return 2;
}

// Opens the script or link of the command line, its frame checks read as
// `checks` says: the message when it cannot be played.
std::optional<std::string> OpenScript(session::ScriptSource& script, const std::string& path,
                                      session::FrameChecks checks) {
  if (session::IsSessionLink(path)) return script.OpenLink(path, checks);
  return script.Open(path, checks);
}

// The link of a script, read whole with its frame checks as the page reads
// one. The exit status.
int PrintLink(const std::string& path, const std::string& site) {
  session::ScriptSource script("smirrel-replay");
  if (auto error = OpenScript(script, path, session::FrameChecks::kRead)) {
    std::fprintf(stderr, "%s\n", error->c_str());
    return 2;
  }
  std::string fragment;
  session::ScriptReader reader = script.Read();
  if (auto error = session::EncodeScript(reader, script.Name(), fragment)) {
    std::fprintf(stderr, "smirrel-replay: %s\n", error->c_str());
    return 2;
  }
  const std::string link = session::SessionLinkAddress(site, fragment);
  if (std::fputs((link + "\n").c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "smirrel-replay: cannot write standard output: %s\n",
                 std::strerror(errno));
    return 1;
  }
  // One argument of a command line holds at most this; a longer link goes
  // back to the tool in a file, or on standard input.
  constexpr size_t kMaxArgumentBytes = 128 * 1024 - 1;
  if (link.size() > kMaxArgumentBytes)
    std::fprintf(stderr,
                 "smirrel-replay: note: the link is %zu characters, more than one argument of a "
                 "command line holds: give it to smirrel-replay in a file, or on standard input\n",
                 link.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened: no file may take the number of a closed
  // standard descriptor and get the tool's messages.
  if (!kit::OpenStandardDescriptors()) return 1;
  replay::CommandLine line;
  if (auto error = replay::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc),
                                            SMIRREL_SITE, line))
    return UsageError(*error);
  switch (line.action) {
    case replay::CommandLine::Action::Help:
      std::fputs(replay::kUsage, stdout);
      return 0;
    case replay::CommandLine::Action::Version:
      std::fputs("smirrel-replay " SMIRREL_VERSION "\n", stdout);
      return 0;
    case replay::CommandLine::Action::PrintLink:
      return PrintLink(line.scriptPath, line.site);
    case replay::CommandLine::Action::Replay:
      break;
  }
  replay::ReplayOptions& options = line.options;
  const std::optional<replay::ClipFormat>& format = line.format;
  const bool verify = line.verify;
  const bool quiet = line.quiet;
  if (format) {
    if (auto missing = replay::LoadFfmpeg()) {
      std::fprintf(stderr, "smirrel-replay: %s\n", missing->c_str());
      return 2;
    }
    if (auto missing = replay::MissingEncoder(*format)) return UsageError(*missing);
  }

  // The whole script is read and checked before anything is written.
  session::ScriptSource script("smirrel-replay");
  if (auto error =
          OpenScript(script, line.scriptPath,
                     verify ? session::FrameChecks::kVerify : session::FrameChecks::kSkip)) {
    std::fprintf(stderr, "%s\n", error->c_str());
    return 2;
  }
  if (script.Notice()) std::fprintf(stderr, "smirrel-replay: %s\n", script.Notice()->c_str());

  // The range, against the session's length; then what the clip keeps
  // and costs.
  const int64_t total = script.TotalFrames();
  if (auto error = replay::CheckRange(line, script.Name(), total)) {
    std::fprintf(stderr, "smirrel-replay: %s\n", error->c_str());
    return 2;
  }
  if (format) {
    if (auto refused = replay::CheckClip(*format, options, total, line.large, quiet, script.Name(),
                                         !line.fromText.empty() || !line.toText.empty()))
      return *refused;
  }

  replay::InstallCleanupHandlers();
  session::GifPalette palette;
  if (format == replay::ClipFormat::Gif) {
    if (!replay::MakeGifPalette(
            script, options, [] { (new MyApp)->Run(); }, palette)) {
      std::fprintf(stderr,
                   "smirrel-replay: cannot write %s: the replay that makes its "
                   "palette failed\n",
                   options.videoPath.c_str());
      return 1;
    }
  }

  // A closed pipe is reported as a write error, not a silent death.
  signal(SIGPIPE, SIG_IGN);
  replay::FrameOutputs outputs;
  if (auto error = outputs.Open(options, &palette)) {
    std::fprintf(stderr, "smirrel-replay: %s\n", error->c_str());
    return 1;
  }
  std::optional<replay::Progress> progress;
  if (!quiet && replay::Progress::Wanted(stderr)) {
    progress.emplace(script.TotalFrames(), stderr);
    outputs.ShowProgress(&*progress);
  }

  FILE* text = quiet ? nullptr : options.rawPath == "-" ? stderr : stdout;
  replay::ReplayDriver driver(script, outputs, options.answerNice, text);
  headless::SetDriver(&driver);
  (new MyApp)->Run();

  int status = 0;
  // A run that fails anywhere leaves no output behind.
  const bool failed = driver.TextError() != 0 || !driver.Reported();
  if (auto error = outputs.Close(!failed)) {
    std::fprintf(stderr, "smirrel-replay: %s\n", error->c_str());
    status = 1;
  }
  if (!driver.Reported()) {
    std::fprintf(stderr, "smirrel-replay: the program ended without its closing report\n");
    status = 1;
  }
  const double seconds = driver.Seconds();
  if (!quiet)
    std::fprintf(stderr,
                 "smirrel-replay: %lld frames, %lld particles alive, %.3f seconds, %.1f frames "
                 "per second\n",
                 static_cast<long long>(driver.Frames()),
                 static_cast<long long>(CountLiveParticles()), seconds,
                 seconds > 0 ? driver.Frames() / seconds : 0.0);
  if (driver.ScriptError() && status == 0) {
    std::fprintf(stderr, "smirrel-replay: %s changed while it was replayed: %s\n",
                 script.Name().c_str(), driver.ScriptError()->c_str());
    status = 2;
  }
  if (verify && driver.Mismatch()) {
    std::fprintf(stderr, "%s\n", driver.Mismatch()->c_str());
    if (status == 0) status = 3;
  } else if (verify && !quiet && script.Checks() == 0) {
    std::fprintf(stderr,
                 "smirrel-replay: note: %s ended early, before its first frame check ('# shown' "
                 "line): it was replayed with nothing to verify\n",
                 script.Name().c_str());
  } else if (verify && !quiet) {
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
