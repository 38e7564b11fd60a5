/*
 * Turns the arguments into a CommandLine, or into the message that says why they are refused.
 * ParseCommandLine() reads the options one by one, then applies the rules between them, settles
 * the clip's format and pace, and last makes sure that no output shares a file with another output
 * or with the script. CheckRange() is a later step that needs the session's length and replaces
 * the asked points with the checked range. The file system is only read here, to tell whether two
 * names stand for one file.
 */
#include "CommandLine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "SessionLink.h"
#include "WholeNumber.h"

namespace replay {
namespace {

// A returned message means failure throughout, and nothing means success.
std::optional<std::string> Refused(const std::string& message) { return message; }

// What identifies a file that exists.
std::string Identity(const struct stat& info) {
  // The device is included because inode numbers repeat between file systems. Hard links to one
  // file give the same text. It holds no slash, while an identity made from a path has at least
  // one, so the two kinds cannot be confused.
  return "@" + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

// What identifies the file a name stands for: the file itself when it
// exists, else its folder's real path and its own name. A symbolic link to
// nothing stands for the name it points to, which writing it creates.
std::string FileIdentity(const std::string& path) {
  struct stat info;
  std::string name = path;
  // The bound ends a circle of links, which stat() fails on but readlink() would follow forever.
  for (int links = 0; links < 40; links++) {
    // stat() follows links itself, so a chain that ends in a real file is settled here at once;
    // the rest of the loop serves links to nothing.
    if (stat(name.c_str(), &info) == 0) return Identity(info);
    char target[PATH_MAX];
    const ssize_t length = readlink(name.c_str(), target, sizeof target - 1);
    // Not a link, or nothing there: the name is as far as it can be followed.
    if (length <= 0) break;
    target[length] = '\0';
    const size_t slash = name.rfind('/');
    // A relative target counts from the link's own folder: "out/a.png" pointing to "b.png" becomes
    // "out/b.png", while "/tmp/b.png" is taken whole.
    name = target[0] == '/' || slash == std::string::npos ? std::string(target)
                                                          : name.substr(0, slash + 1) + target;
  }
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  // Trailing slashes are gone by now, so a folder still to be made has the same identity as
  // "frames" and as "frames/".
  const size_t slash = name.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : name.substr(0, slash + 1);
  // Only the folder is resolved, as the file itself does not exist and realpath() would fail on
  // it. "a.png" and "./a.png" thus come out equal. When the folder is missing too, its name is
  // used as written. realpath() allocates the result, which is freed below.
  char* real = realpath(folder.c_str(), nullptr);
  std::string identity = (real != nullptr ? std::string(real) : folder) + "/" +
                         (slash == std::string::npos ? name : name.substr(slash + 1));
  std::free(real);
  return identity;
}

// What identifies the script's file, as FileIdentity() does, when it is a
// file an output could replace: a regular file, standard input's for "-".
std::optional<std::string> ScriptIdentity(const std::string& scriptPath) {
  if (session::IsSessionLink(scriptPath)) return std::nullopt;
  struct stat info;
  // A script redirected from a file has no name here, but the open descriptor still gives its
  // device and inode. A pipe or a terminal is turned away by the regular file test.
  const int found =
      scriptPath == "-" ? fstat(STDIN_FILENO, &info) : stat(scriptPath.c_str(), &info);
  if (found != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return Identity(info);
}

// The extensions of image and clip formats: a name with one of them says
// what the file holds, and an output of another format may not take it.
constexpr const char* kFormatExtensions[] = {
    "png",  "apng", "jpg", "jpeg", "jpe", "jfif", "gif", "webp", "avif", "heic", "heif", "bmp",
    "tif",  "tiff", "ico", "svg",  "jxl", "ppm",  "pgm", "pnm",  "tga",  "qoi",  "mp4",  "m4v",
    "webm", "mkv",  "mov", "avi",  "ogv", "wmv",  "flv", "mpg",  "mpeg", "ts",   "3gp"};

// The extension of `path` in lower case when it is one of those formats'.
std::optional<std::string> FormatExtension(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder, as in "out.d/frames", and a dot that starts
  // the name marks a hidden file, as in ".png"; neither gives an extension. "out/A.PNG" gives
  // "png".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
      dot == (slash == std::string::npos ? 0 : slash + 1))
    return std::nullopt;
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* known : kFormatExtensions)
    if (extension == known) return extension;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ParseCommandLine(const std::vector<std::string>& args,
                                            const std::string& site, CommandLine& line) {
  // Clears what an earlier parse may have left, above all `given`, which would make options look
  // repeated. After a refusal the line holds only what was read so far.
  line = CommandLine{};
  ReplayOptions& options = line.options;
  std::string& scriptPath = line.scriptPath;
  std::set<std::string>& given = line.given;
  std::string& fromText = line.fromText;
  std::string& toText = line.toText;
  line.site = site;
  bool printLink = false;
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& arg = args[i];
    // Takes the next argument as it stands and steps past it, so the main loop does not see it as
    // an option. A leading dash makes no difference: "--raw -" gives "-".
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    // Both bounds are allowed values. The order of the tests matters, as `out` is compared only
    // after the text was parsed.
    auto number = [&](int64_t& out, int64_t low, int64_t high) {
      std::string text;
      return value(text) && session::ParseWholeNumber(text, out) && out >= low && out <= high;
    };
    // Records each long option for the rules between options further down, which must tell a value
    // that was asked for from a default. Arguments consumed as values are not recorded.
    if (arg.size() > 2 && arg[0] == '-' && arg[1] == '-' && arg != "--help" && arg != "--version" &&
        !given.insert(arg).second)
      return Refused(arg + " given twice");
    int64_t whole = 0;
    // Help and version end the parse at once, so what follows them is not checked; a mistake
    // before them is still refused, as in "--fps 0 --help".
    if (arg == "--help" || arg == "-h") {
      line.action = CommandLine::Action::Help;
      return std::nullopt;
    } else if (arg == "--version") {
      line.action = CommandLine::Action::Version;
      return std::nullopt;
    } else if (arg == "--raw") {
      if (!value(options.rawPath) || options.rawPath.empty())
        return Refused("--raw needs a file name");
    } else if (arg == "--png") {
      if (!value(options.pngPath) || options.pngPath.empty() || options.pngPath == "-")
        return Refused("--png needs a file name");
    } else if (arg == "--frames-png") {
      if (!value(options.framesDirectory) || options.framesDirectory.empty())
        return Refused("--frames-png needs a directory");
    } else if (arg == "--video") {
      if (!value(options.videoPath) || options.videoPath.empty() || options.videoPath == "-")
        return Refused("--video needs a file name");
    } else if (arg == "--every") {
      if (!number(options.every, 1, 999'999'999))
        return Refused("--every needs a whole number from 1 to 999999999");
    } else if (arg == "--fps") {
      if (!number(whole, 1, kMaxFps))
        return Refused("--fps needs a whole number from 1 to " + std::to_string(kMaxFps));
      options.fps = static_cast<int>(whole);
    } else if (arg == "--scale") {
      if (!number(whole, 1, kMaxScale))
        return Refused("--scale needs a whole number from 1 to " + std::to_string(kMaxScale));
      options.scale = static_cast<int>(whole);
    } else if (arg == "--answer") {
      std::string text;
      if (!value(text) || (text != "nice" && text != "other"))
        return Refused("--answer takes 'nice' or 'other'");
      options.answerNice = text == "nice";
    } else if (arg == "--from" || arg == "--to") {
      // The text is kept beside the parsed point: CheckRange() learns from it whether the point
      // was asked for, and quotes it in its messages.
      std::string& text = arg == "--from" ? fromText : toText;
      if (!value(text) || !session::ParsePoint(text, arg == "--from" ? options.from : options.to))
        return Refused(arg + " needs a point of the session: frames (150) or seconds (2.5s)");
    } else if (arg == "--verify") {
      line.verify = true;
    } else if (arg == "--link") {
      printLink = true;
    } else if (arg == "--site") {
      if (!value(line.site)) return Refused("--site needs the page's address");
      if (auto reason = session::CheckSiteAddress(line.site)) return Refused("--site: " + *reason);
    } else if (arg == "--large") {
      line.large = true;
    } else if (arg == "--quiet") {
      line.quiet = true;
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
      // A lone "-" is not an option; it falls through to become the script's path, for standard
      // input.
      return Refused("unknown option '" + arg + "'");
    } else if (scriptPath.empty()) {
      scriptPath = arg;
    } else {
      return Refused("more than one script given ('" + scriptPath + "' and '" + arg + "')");
    }
  }
  if (scriptPath.empty()) return Refused("no script given");
  if (given.count("--site") && !printLink) return Refused("--site goes with --link");
  // --link counts as one, and --site as one more when given. "--link --site X" makes 2, which is
  // not above 2, and passes; "--link --quiet" makes 2, which is above 1, and is refused.
  if (printLink && given.size() > 1 + given.count("--site"))
    return Refused("--link replays nothing: it takes no option but --site");
  if (printLink) {
    line.action = CommandLine::Action::PrintLink;
    return std::nullopt;
  }
  if (given.count("--every") && options.framesDirectory.empty() && options.videoPath.empty())
    return Refused("--every goes with --frames-png or --video");
  for (const char* clipOption : {"--fps", "--scale", "--large"})
    if (given.count(clipOption) && options.videoPath.empty())
      return Refused(std::string(clipOption) + " goes with --video");
  // A range matters only to outputs made of frames, so --from or --to with --verify alone is
  // refused.
  const bool writesFrames = !options.rawPath.empty() || !options.pngPath.empty() ||
                            !options.framesDirectory.empty() || !options.videoPath.empty();
  for (const char* rangeOption : {"--from", "--to"})
    if (given.count(rangeOption) && !writesFrames)
      return Refused(std::string(rangeOption) + " goes with --raw, --png, --frames-png or --video");

  std::optional<ClipFormat>& format = line.format;
  if (!options.videoPath.empty()) {
    format = ClipFormatOf(options.videoPath);
    if (!format)
      return Refused("cannot tell the clip's format from '" + options.videoPath +
                     "': name it .mp4, .webm or .gif");
    const bool gif = *format == ClipFormat::Gif;
    // Only a rate the user asked for is refused; without --fps the value is a default that
    // ChoosePace() replaces below.
    if (gif && given.count("--fps") && options.fps > kMaxGifFps)
      return Refused("a GIF plays at " + std::to_string(kMaxGifFps) +
                     " frames per second at most (--fps)");
    // Options not given are passed as nothing, so that ChoosePace() can fill them in and does not
    // take a default for a request.
    const session::Pace pace = session::ChoosePace(
        *format, given.count("--fps") ? std::optional<int>(options.fps) : std::nullopt,
        given.count("--every") ? std::optional<int64_t>(options.every) : std::nullopt);
    options.fps = pace.fps;
    // Kept apart from options.every, which stays as parsed: without --every, the step chosen for
    // the clip does not change it.
    options.clipEvery = pace.every;
  }

  // No two outputs on one file.
  std::vector<std::pair<std::string, std::string>> named;  // option, path
  // "-" is no file name, so it cannot clash with one; --png and --video have already refused it.
  if (!options.rawPath.empty() && options.rawPath != "-")
    named.emplace_back("--raw", options.rawPath);
  if (!options.pngPath.empty()) named.emplace_back("--png", options.pngPath);
  if (!options.framesDirectory.empty()) named.emplace_back("--frames-png", options.framesDirectory);
  if (!options.videoPath.empty()) named.emplace_back("--video", options.videoPath);
  // Compares each pair once, six at most with four outputs.
  for (size_t a = 0; a < named.size(); a++)
    for (size_t b = a + 1; b < named.size(); b++)
      if (FileIdentity(named[a].second) == FileIdentity(named[b].second))
        return Refused(named[a].first + " and " + named[b].first + " name the same file ('" +
                       named[b].second + "')");
  // Nor is any the script: its file would be replaced by frames.
  if (auto script = ScriptIdentity(scriptPath)) {
    // The script's identity is a device and inode, so an output that does not exist yet cannot
    // match it.
    for (const auto& [option, path] : named)
      if (FileIdentity(path) == *script)
        return Refused(option + (scriptPath == "-"
                                     ? " names the file that standard input reads ('" + path + "')"
                                     : " and the script name the same file ('" + path + "')"));
  }

  // A name that says another format would mislead whoever opens the file.
  if (!options.pngPath.empty()) {
    // Only a known format's extension other than png is refused; "shot" and "shot.out" pass.
    if (auto extension = FormatExtension(options.pngPath); extension && *extension != "png")
      return Refused("--png writes a PNG image, not a ." + *extension + " file ('" +
                     options.pngPath + "')");
  }
  if (!options.rawPath.empty()) {
    // Here every known format is refused, png included, as raw buffers are none of them.
    if (auto extension = FormatExtension(options.rawPath))
      return Refused("--raw writes raw frame buffers, not a ." + *extension + " file ('" +
                     options.rawPath + "')");
  }
  return std::nullopt;
}

std::optional<std::string> CheckRange(CommandLine& line, const std::string& name, int64_t total) {
  ReplayOptions& options = line.options;
  // An empty text means the option was not given, and the point is then passed as nothing,
  // whatever default it holds.
  const auto asked = [](const std::string& text, int64_t point) {
    return text.empty() ? std::nullopt : std::optional<int64_t>(point);
  };
  const session::RangeCheck range = session::CheckRange(asked(line.fromText, options.from),
                                                        asked(line.toText, options.to), total);
  // On a fault the options keep the points as asked.
  if (range.fault != session::RangeFault::kNone)
    return session::DescribeRangeFault(
        range.fault, {"--from " + line.fromText, "--to " + line.toText, name}, total);
  // From here on both ends are those of the checked range, even where the user gave only one or
  // neither.
  options.from = range.range.from;
  options.to = range.range.to;
  return std::nullopt;
}

}  // namespace replay
