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
#include "Script.h"
#include "SessionLink.h"
#include "StandardDescriptors.h"

namespace {

constexpr char kUsage[] =
    "Usage: smirrel-replay [OPTION]... SCRIPT\n"
    "  or:  smirrel-replay --link [--site URL] SCRIPT\n"
    "Runs Smirrel over a headless display, fed by the pointer script SCRIPT\n"
    "('-' for standard input), then closes its window as the close box does.\n"
    "SCRIPT may be a session link from the page: an argument that starts with\n"
    "'http://', 'https://' or '#' is a link (the whole address, or only its\n"
    "fragment), never a file name (give such a file as ./NAME).\n"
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
    "  --frames-png DIR   write frames as DIR/frame-NNNNNN.png; DIR must be new\n"
    "                     or an empty folder, which the new one replaces\n"
    "  --video FILE       write the frames as a clip, the format chosen by the\n"
    "                     extension: .mp4 (H.264), .webm (VP9) or .gif (an\n"
    "                     animated GIF that loops, on a palette made for the clip,\n"
    "                     for which the script is replayed twice)\n"
    "  --fps N            the clip's frame rate: 1 to 240; a GIF's 1 to 50\n"
    "                     (faster GIFs play slower)\n"
    "  --scale N          enlarge the clip N times, 1 to 8 (default 1), with\n"
    "                     square pixels\n"
    "  --large            make a clip that is expected to weigh more than 10 GB,\n"
    "                     take more than an hour, or fill the room left where it\n"
    "                     is written, which is otherwise refused\n"
    "  --every N          with --frames-png and --video: every Nth frame of the\n"
    "                     session only (frames N, 2N, 3N...; default 1)\n"
    "  --from T, --to T   write only the frames between two points of the\n"
    "                     session, each N frames from its start (150) or S\n"
    "                     seconds at 60 frames a second (2.5s), to every\n"
    "                     output: --from 150 --to 5s writes frames 151 to 300\n"
    "                     (--png the last of them); the whole session is still\n"
    "                     replayed\n"
    "  --quiet            print nothing but errors: no closing report, launch,\n"
    "                     progress line, summary or note\n"
    "  --answer BUTTON    answer the closing alert with 'nice' (default) or 'other'\n"
    "  --verify           check every frame check of SCRIPT against the frame\n"
    "                     shown; the first that differs is reported (status 3)\n"
    "  --link             print the link that plays SCRIPT in the page, and\n"
    "                     replay nothing; it keeps a frame check a second\n"
    "  --site URL         with --link: the page's address, by default\n"
    "                     " SMIRREL_SITE
    "\n"
    "  --help             show this help\n"
    "  --version          show the version\n"
    "\n"
    "A clip keeps the session's pace: a GIF every 2nd frame at 30 a second, an\n"
    "MP4 or WebM every frame at 60. Given --fps alone, the clip keeps as many\n"
    "frames as that rate needs to keep the pace (or comes nearest); given\n"
    "--every alone, it plays at the rate that does. A clip that would last\n"
    "longer or shorter than the session says so in a line on standard error.\n"
    "\n"
    "Each option may be given once, and no two outputs may share a name. Files\n"
    "are written beside their names and take them only when the whole run\n"
    "succeeded; a name that is a symbolic link is written through, and a file\n"
    "replaced keeps its permissions. On a terminal, a progress line shows on\n"
    "standard error while the run lasts.\n"
    "\n"
    "The closing alert's text and any launch ('launch SIGNATURE ARG') go to\n"
    "standard output, or to standard error when --raw - takes standard output.\n"
    "A summary goes to standard error.\n"
    "\n"
    "Exit status: 0 on success, 1 when an output cannot be written, 2 for bad\n"
    "options, a bad script or a bad link, 3 when --verify finds a frame that\n"
    "differs.\n";

int UsageError(const std::string& message) {
  std::fprintf(stderr, "smirrel-replay: %s\nTry 'smirrel-replay --help'.\n", message.c_str());
  return 2;
}

// The link of a script: read whole with its frame checks, as the page
// reads one. The exit status.
int PrintLink(const std::string& path, const std::string& site) {
  const bool standardInput = path == "-";
  const std::string name = standardInput ? "<stdin>" : path;
  FILE* in = standardInput ? stdin : std::fopen(path.c_str(), "rb");
  if (in == nullptr) {
    std::fprintf(stderr, "smirrel-replay: cannot read %s: %s\n", name.c_str(),
                 std::strerror(errno));
    return 2;
  }
  replay::ScriptReader reader(in, name, true);
  std::vector<replay::Step> steps;
  replay::Step step;
  bool tooLong = false;
  while (!tooLong && reader.Next(step)) {
    steps.push_back(step);
    tooLong = static_cast<int64_t>(steps.size()) > replay::kMaxLinkSteps;
  }
  if (!standardInput) std::fclose(in);
  if (reader.Error()) {
    std::fprintf(stderr, "%s%s\n", reader.ReadFailed() ? "smirrel-replay: " : "",
                 reader.Error()->c_str());
    return 2;
  }
  const std::string fragment = tooLong ? "" : replay::EncodeSessionLink(steps);
  if (tooLong || fragment.size() > replay::kMaxLinkChars) {
    std::fprintf(stderr,
                 "smirrel-replay: %s is too long for a link (at most %lld steps and %zu "
                 "characters)\n",
                 name.c_str(), static_cast<long long>(replay::kMaxLinkSteps),
                 replay::kMaxLinkChars);
    return 2;
  }
  const std::string link = replay::SessionLinkAddress(site, fragment) + "\n";
  if (std::fputs(link.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "smirrel-replay: cannot write standard output: %s\n",
                 std::strerror(errno));
    return 1;
  }
  return 0;
}

// A link's script, kept in an unnamed file that is read as any script is:
// its path, or nothing after the message.
std::optional<std::string> OpenLink(const std::string& link) {
  std::string text;
  if (auto reason = replay::DecodeSessionLink(link, text)) {
    std::fprintf(stderr, "smirrel-replay: link '%s': %s\n", replay::Excerpt(link, 60).c_str(),
                 reason->c_str());
    return std::nullopt;
  }
  FILE* file = std::tmpfile();
  if (file == nullptr || std::fwrite(text.data(), 1, text.size(), file) != text.size() ||
      std::fflush(file) != 0) {
    std::fprintf(stderr, "smirrel-replay: cannot keep the link's script: %s\n",
                 std::strerror(errno));
    return std::nullopt;
  }
  // Left open for the run: the path names the descriptor.
  return "/dev/fd/" + std::to_string(fileno(file));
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
      std::fputs(kUsage, stdout);
      return 0;
    case replay::CommandLine::Action::Version:
      std::fputs("smirrel-replay " SMIRREL_VERSION "\n", stdout);
      return 0;
    case replay::CommandLine::Action::PrintLink:
      if (!replay::IsSessionLink(line.scriptPath)) return PrintLink(line.scriptPath, line.site);
      break;
    case replay::CommandLine::Action::Replay:
      break;
  }
  replay::ReplayOptions& options = line.options;
  std::string& scriptPath = line.scriptPath;
  const std::string& fromText = line.fromText;
  const std::string& toText = line.toText;
  const std::string& site = line.site;
  const std::optional<replay::ClipFormat>& format = line.format;
  const bool verify = line.verify;
  const bool quiet = line.quiet;
  const bool printLink = line.action == replay::CommandLine::Action::PrintLink;
  if (format) {
    if (auto missing = replay::LoadFfmpeg()) {
      std::fprintf(stderr, "smirrel-replay: %s\n", missing->c_str());
      return 2;
    }
    if (auto missing = replay::MissingEncoder(*format)) return UsageError(*missing);
  }

  // The whole script is read and checked before anything is written.
  const bool link = replay::IsSessionLink(scriptPath);
  if (link) {
    const std::optional<std::string> path = OpenLink(scriptPath);
    if (!path) return 2;
    if (printLink) return PrintLink(*path, site);
    scriptPath = *path;
  }
  replay::ScriptSource script;
  if (auto error = script.Open(scriptPath, verify)) {
    // A link's script is valid by construction: only --verify's want of
    // frame checks can stop it here.
    if (link) error->replace(error->find(scriptPath), scriptPath.size(), "the link");
    std::fprintf(stderr, "%s\n", error->c_str());
    return 2;
  }
  if (link) script.Rename("link");
  if (script.Notice()) std::fprintf(stderr, "smirrel-replay: %s\n", script.Notice()->c_str());

  // The range, against the session's length; then what the clip keeps
  // and costs.
  const int64_t total = script.TotalFrames();
  const session::RangeCheck range = session::CheckRange(
      fromText.empty() ? std::nullopt : std::optional<int64_t>(options.from),
      toText.empty() ? std::nullopt : std::optional<int64_t>(options.to), total);
  if (range.fault != session::RangeFault::kNone) {
    std::fprintf(stderr, "smirrel-replay: %s\n",
                 session::DescribeRangeFault(
                     range.fault, {"--from " + fromText, "--to " + toText, script.Name()}, total)
                     .c_str());
    return 2;
  }
  options.from = range.range.from;
  options.to = range.range.to;
  if (format) {
    if (auto refused = replay::CheckClip(*format, options, total, line.large, quiet, script.Name(),
                                         !fromText.empty() || !toText.empty()))
      return *refused;
  }

  replay::InstallCleanupHandlers();
  replay::GifPalette palette;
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
