// smirrel-replay: the program over the headless display, fed by a pointer
// script, writing the frames it renders.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ClipEncoder.h"
#include "FfmpegLibraries.h"
#include "GifPalette.h"
#include "MyApp.h"
#include "Progress.h"
#include "ReplayDriver.h"
#include "Script.h"
#include "SessionLink.h"
#include "Render.h"
#include "kit/StandardDescriptors.h"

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
    "                     " SMIRREL_SITE "\n"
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

bool ParseWholeNumber(const char* text, int64_t& value) {
  if (*text == '\0' || std::strlen(text) > 9) return false;
  value = 0;
  for (const char* c = text; *c; c++) {
    if (*c < '0' || *c > '9') return false;
    value = value * 10 + (*c - '0');
  }
  return true;
}

// A point in the session: N frames from its start, or S seconds ("2.5s",
// up to six decimals) at the desktop's pace, to the nearest frame.
bool ParsePoint(const std::string& text, int64_t& frames) {
  if (text.empty() || text.back() != 's') return ParseWholeNumber(text.c_str(), frames);
  const std::string number = text.substr(0, text.size() - 1);
  const size_t dot = number.find('.');
  const std::string whole = number.substr(0, dot);
  const std::string fraction = dot == std::string::npos ? "" : number.substr(dot + 1);
  int64_t seconds = 0, part = 0;
  if (whole.empty() && fraction.empty()) return false;
  if (!whole.empty() && !ParseWholeNumber(whole.c_str(), seconds)) return false;
  if (dot != std::string::npos &&
      (fraction.empty() || fraction.size() > 6 || !ParseWholeNumber(fraction.c_str(), part)))
    return false;
  for (size_t i = fraction.size(); i < 6; i++) part *= 10;
  const int64_t micros = seconds * 1'000'000 + part;
  frames = (micros * replay::kSessionFps + 500'000) / 1'000'000;
  return true;
}

std::string Duration(int64_t frames, int fps) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(frames) / fps);
  return text;
}

// What identifies the file a name stands for: the file itself when it
// exists, else its folder's real path and its own name. A symbolic link to
// nothing stands for the name it points to, which writing it creates.
std::string FileIdentity(const std::string& path) {
  struct stat info;
  std::string name = path;
  for (int links = 0; links < 40; links++) {
    if (stat(name.c_str(), &info) == 0)
      return "@" + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
    char target[PATH_MAX];
    const ssize_t length = readlink(name.c_str(), target, sizeof target - 1);
    if (length <= 0) break;
    target[length] = '\0';
    const size_t slash = name.rfind('/');
    name = target[0] == '/' || slash == std::string::npos
               ? std::string(target)
               : name.substr(0, slash + 1) + target;
  }
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  const size_t slash = name.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : name.substr(0, slash + 1);
  char* real = realpath(folder.c_str(), nullptr);
  std::string identity = (real != nullptr ? std::string(real) : folder) + "/" +
                         (slash == std::string::npos ? name : name.substr(slash + 1));
  std::free(real);
  return identity;
}

// The extensions of image and clip formats: a name with one of them says
// what the file holds, and an output of another format may not take it.
constexpr const char* kFormatExtensions[] = {
    "png", "apng", "jpg", "jpeg", "jpe", "jfif", "gif", "webp", "avif", "heic", "heif",
    "bmp", "tif", "tiff", "ico", "svg", "jxl", "ppm", "pgm", "pnm", "tga", "qoi",
    "mp4", "m4v", "webm", "mkv", "mov", "avi", "ogv", "wmv", "flv", "mpg", "mpeg", "ts", "3gp"};

// The extension of `path` in lower case when it is one of those formats'.
std::optional<std::string> FormatExtension(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
      dot == (slash == std::string::npos ? 0 : slash + 1))
    return std::nullopt;
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* known : kFormatExtensions)
    if (extension == known) return extension;
  return std::nullopt;
}

// The GIF's palette, from a first replay of the script in a child process:
// the program is deterministic, so it renders the very frames the second
// replay encodes. Nothing when that replay failed.
std::optional<std::array<uint32_t, 256>> MakeGifPalette(replay::ScriptSource& script,
                                                       const replay::ReplayOptions& options) {
  int channel[2];
  if (pipe(channel) != 0) return std::nullopt;
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) {
    close(channel[0]);
    close(channel[1]);
    return std::nullopt;
  }
  if (child == 0) {
    // Ends with the tool, however the tool ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    close(channel[0]);
    replay::GifPalette palette;
    replay::FrameOutputs counting;
    counting.CountColours(&palette, options);
    FILE* quiet = std::fopen("/dev/null", "w");
    if (quiet == nullptr) _exit(1);
    replay::ReplayDriver driver(script, counting, options.answerNice, quiet);
    headless::SetDriver(&driver);
    (new MyApp)->Run();
    palette.Build();
    const auto& entries = palette.Entries();
    const char* bytes = reinterpret_cast<const char*>(entries.data());
    size_t left = sizeof entries;
    while (left > 0) {
      const ssize_t n = write(channel[1], bytes, left);
      if (n <= 0) _exit(1);
      bytes += n;
      left -= static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(channel[1]);
  std::array<uint32_t, 256> entries;
  char* bytes = reinterpret_cast<char*>(entries.data());
  size_t got = 0;
  while (got < sizeof entries) {
    const ssize_t n = read(channel[0], bytes + got, sizeof entries - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(channel[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (got != sizeof entries || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return std::nullopt;
  return entries;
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
    std::fprintf(stderr, "smirrel-replay: %s is too long for a link (at most %lld steps and %zu "
                 "characters)\n", name.c_str(), static_cast<long long>(replay::kMaxLinkSteps),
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
  replay::ReplayOptions options;
  std::string scriptPath;
  std::set<std::string> given;
  std::string fromText, toText;
  bool verify = false;
  bool printLink = false;
  std::string site = SMIRREL_SITE;
  bool quiet = false;
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    auto number = [&](int64_t& out, int64_t low, int64_t high) {
      std::string text;
      return value(text) && ParseWholeNumber(text.c_str(), out) && out >= low && out <= high;
    };
    if (arg.size() > 2 && arg[0] == '-' && arg[1] == '-' && arg != "--help" && arg != "--version" &&
        !given.insert(arg).second)
      return UsageError(arg + " given twice");
    int64_t whole = 0;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--version") {
      std::fputs("smirrel-replay " SMIRREL_VERSION "\n", stdout);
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
    } else if (arg == "--video") {
      if (!value(options.videoPath) || options.videoPath.empty() || options.videoPath == "-")
        return UsageError("--video needs a file name");
    } else if (arg == "--every") {
      if (!number(options.every, 1, 999'999'999))
        return UsageError("--every needs a whole number from 1 to 999999999");
    } else if (arg == "--fps") {
      if (!number(whole, 1, replay::kMaxFps))
        return UsageError("--fps needs a whole number from 1 to " +
                          std::to_string(replay::kMaxFps));
      options.fps = static_cast<int>(whole);
    } else if (arg == "--scale") {
      if (!number(whole, 1, replay::kMaxScale))
        return UsageError("--scale needs a whole number from 1 to " +
                          std::to_string(replay::kMaxScale));
      options.scale = static_cast<int>(whole);
    } else if (arg == "--answer") {
      std::string text;
      if (!value(text) || (text != "nice" && text != "other"))
        return UsageError("--answer takes 'nice' or 'other'");
      options.answerNice = text == "nice";
    } else if (arg == "--from" || arg == "--to") {
      std::string& text = arg == "--from" ? fromText : toText;
      if (!value(text) || !ParsePoint(text, arg == "--from" ? options.from : options.to))
        return UsageError(arg + " needs a point of the session: frames (150) or seconds (2.5s)");
    } else if (arg == "--verify") {
      verify = true;
    } else if (arg == "--link") {
      printLink = true;
    } else if (arg == "--site") {
      if (!value(site)) return UsageError("--site needs the page's address");
      if (auto reason = replay::CheckSiteAddress(site)) return UsageError("--site: " + *reason);
    } else if (arg == "--quiet") {
      quiet = true;
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
      return UsageError("unknown option '" + arg + "'");
    } else if (scriptPath.empty()) {
      scriptPath = arg;
    } else {
      return UsageError("more than one script given ('" + scriptPath + "' and '" + arg + "')");
    }
  }
  if (scriptPath.empty()) return UsageError("no script given");
  if (given.count("--site") && !printLink) return UsageError("--site goes with --link");
  if (printLink && given.size() > 1 + given.count("--site"))
    return UsageError("--link replays nothing: it takes no option but --site");
  if (printLink && !replay::IsSessionLink(scriptPath)) return PrintLink(scriptPath, site);
  if (given.count("--every") && options.framesDirectory.empty() && options.videoPath.empty())
    return UsageError("--every goes with --frames-png or --video");
  for (const char* clipOption : {"--fps", "--scale"})
    if (given.count(clipOption) && options.videoPath.empty())
      return UsageError(std::string(clipOption) + " goes with --video");
  const bool writesFrames = !options.rawPath.empty() || !options.pngPath.empty() ||
                            !options.framesDirectory.empty() || !options.videoPath.empty();
  for (const char* rangeOption : {"--from", "--to"})
    if (given.count(rangeOption) && !writesFrames)
      return UsageError(std::string(rangeOption) +
                        " goes with --raw, --png, --frames-png or --video");

  std::optional<replay::ClipFormat> format;
  if (!options.videoPath.empty()) {
    format = replay::ClipFormatOf(options.videoPath);
    if (!format)
      return UsageError("cannot tell the clip's format from '" + options.videoPath +
                        "': name it .mp4, .webm or .gif");
    const bool gif = *format == replay::ClipFormat::Gif;
    if (gif && given.count("--fps") && options.fps > replay::kMaxGifFps)
      return UsageError("a GIF plays at " + std::to_string(replay::kMaxGifFps) +
                        " frames per second at most (--fps)");
    // The session's pace unless asked otherwise; one of the two given, the
    // other keeps the pace or comes nearest.
    const int64_t pace = replay::kSessionFps;
    options.clipEvery = options.every;
    if (!given.count("--fps") && !given.count("--every")) {
      options.fps = gif ? replay::kGifFps : replay::kSessionFps;
      options.clipEvery = pace / options.fps;
    } else if (!given.count("--fps")) {
      const int64_t fps = (pace + options.every / 2) / options.every;
      options.fps =
          static_cast<int>(std::clamp<int64_t>(fps, 1, gif ? replay::kMaxGifFps : replay::kMaxFps));
    } else if (!given.count("--every")) {
      options.clipEvery = std::max<int64_t>(1, (pace + options.fps / 2) / options.fps);
    }
    if (auto missing = replay::LoadFfmpeg()) {
      std::fprintf(stderr, "smirrel-replay: %s\n", missing->c_str());
      return 2;
    }
    if (auto missing = replay::MissingEncoder(*format)) return UsageError(*missing);
  }

  // No two outputs on one file.
  std::vector<std::pair<std::string, std::string>> named;  // option, path
  if (!options.rawPath.empty() && options.rawPath != "-") named.emplace_back("--raw", options.rawPath);
  if (!options.pngPath.empty()) named.emplace_back("--png", options.pngPath);
  if (!options.framesDirectory.empty())
    named.emplace_back("--frames-png", options.framesDirectory);
  if (!options.videoPath.empty()) named.emplace_back("--video", options.videoPath);
  for (size_t a = 0; a < named.size(); a++)
    for (size_t b = a + 1; b < named.size(); b++)
      if (FileIdentity(named[a].second) == FileIdentity(named[b].second))
        return UsageError(named[a].first + " and " + named[b].first + " name the same file ('" +
                          named[b].second + "')");

  // A name that says another format would mislead whoever opens the file.
  if (!options.pngPath.empty()) {
    if (auto extension = FormatExtension(options.pngPath); extension && *extension != "png")
      return UsageError("--png writes a PNG image, not a ." + *extension + " file ('" +
                        options.pngPath + "')");
  }
  if (!options.rawPath.empty()) {
    if (auto extension = FormatExtension(options.rawPath))
      return UsageError("--raw writes raw frame buffers, not a ." + *extension + " file ('" +
                        options.rawPath + "')");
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

  // The range, against the session's length.
  const int64_t total = script.TotalFrames();
  const std::string end = script.Name() + " (" + std::to_string(total) + " frames, " +
                          Duration(total, replay::kSessionFps) + ")";
  auto rangeError = [](const std::string& message) {
    std::fprintf(stderr, "smirrel-replay: %s\n", message.c_str());
    return 2;
  };
  if (!toText.empty() && options.to > total)
    return rangeError("--to " + toText + " is past the end of " + end);
  if (!fromText.empty() && options.from > total)
    return rangeError("--from " + fromText + " is past the end of " + end);
  if (toText.empty()) options.to = total;
  if ((!fromText.empty() || !toText.empty()) && options.from >= options.to)
    return rangeError(fromText.empty()
                          ? "--to " + toText + " is not after the start of " + script.Name()
                          : "--from " + fromText + " is not before " +
                                (toText.empty() ? "the end of " + end : "--to " + toText));

  if (!options.videoPath.empty()) {
    const int64_t kept = options.to / options.clipEvery - options.from / options.clipEvery;
    if (kept == 0) {
      const std::string range =
          fromText.empty() && toText.empty()
              ? std::to_string(total) + " frames"
              : "frames " + std::to_string(options.from + 1) + " to " + std::to_string(options.to);
      std::fprintf(stderr, "smirrel-replay: %s gives the clip no frame (%s, --every %lld)\n",
                   script.Name().c_str(), range.c_str(), static_cast<long long>(options.clipEvery));
      return 2;
    }
    if (options.fps * options.clipEvery != replay::kSessionFps && !quiet)
      std::fprintf(stderr,
                   "smirrel-replay: note: with --fps %d and --every %lld the clip lasts %s, "
                   "the session %s\n",
                   options.fps, static_cast<long long>(options.clipEvery),
                   Duration(kept, options.fps).c_str(),
                   Duration(options.to - options.from, replay::kSessionFps).c_str());
  }

  replay::InstallCleanupHandlers();
  replay::GifPalette palette;
  if (format == replay::ClipFormat::Gif) {
    auto entries = MakeGifPalette(script, options);
    if (!entries) {
      std::fprintf(stderr, "smirrel-replay: cannot write %s: the replay that makes its "
                   "palette failed\n", options.videoPath.c_str());
      return 1;
    }
    palette.Set(*entries);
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
