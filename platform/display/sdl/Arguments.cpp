/*
 * Turns the command line into DesktopOptions, or into a text and an exit status. An .init_array
 * entry saves the arguments and the working directory in globals ahead of main(), and
 * ProcessArguments() later rebuilds the words from them. ParseArguments() works on what it is
 * passed and neither prints nor exits: it reports through ParsedArguments. ReadArgumentsOrExit()
 * joins the two, and is the one place here that prints or ends the process.
 */
#include "Arguments.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "WholeNumber.h"

namespace display {
namespace {

// These three start from constants, so no initialiser that runs after SaveArguments() can reset
// them. They are written once, before main(), and only read here after that. gArgv points at the C
// library's own array, not a copy.
int gArgc = 0;
char** gArgv = nullptr;
// The working directory the program was started in, before main() changes
// it: where a session named on the command line is.
char* gStartDirectory = nullptr;

// The C library calls what .init_array holds with main()'s arguments.
void SaveArguments(int argc, char** argv, char**) {
  gArgc = argc;
  gArgv = argv;
  // With a null buffer and size 0 the C library allocates one that fits. It is never freed, since
  // StartDirectory() hands out the pointer itself. On failure it stays null.
  gStartDirectory = getcwd(nullptr, 0);
}
// Nothing refers to this pointer by name, so without `used` the compiler could drop it and the
// arguments would never be saved.
__attribute__((section(".init_array"), used)) void (*const kSaveArguments)(int, char**,
                                                                           char**) = SaveArguments;

// This is a printf format whose one %s takes the program's name: a literal percent sign added here
// must be doubled.
constexpr char kUsage[] =
    "Usage: %s [OPTION]... [SESSION]\n"
    "Opens Smirrel's window: hold a mouse button over it and particles stream\n"
    "from the pointer. Escape, Q or Ctrl+W close it, F11 toggles full screen.\n"
    "\n"
    "SESSION, a session file (a recording or a pointer script), a link to a\n"
    "session (https://...#v1....) or a file holding one, or - for standard input,\n"
    "plays in the window frame for frame; a press of your own takes over, and\n"
    "at its end the window is yours to draw in. A session file dropped on the\n"
    "window plays too.\n"
    "\n"
    "  --demo           a ghost pointer draws until the window is closed; with\n"
    "                   a SESSION, the session plays over and over instead\n"
    "  --seed N         the ghost's drawing, 0 to 4294967295 (default: a new\n"
    "                   one each run); goes with --demo, --root or --window-id\n"
    "  --root           as a screensaver, on the whole screen (or in the window\n"
    "                   that XSCREENSAVER_WINDOW names)\n"
    "  --window-id ID   as a screensaver, in the X11 window ID (decimal or 0x hex)\n"
    "  --help           show this help\n"
    "  --version        show the version\n"
    "\n"
    "A screensaver draws with the ghost (or plays its SESSION over and over) at\n"
    "the largest whole-number scale, shows no alert and ends quietly on SIGTERM.\n"
    "\n"
    "Keys: Ctrl+S saves the session drawn so far as a .smirrel file, Ctrl+Shift+S\n"
    "the picture shown as a PNG, both in the pictures folder's Smirrel folder\n"
    "(xdg-user-dir PICTURES); Ctrl+L copies the session's link to the clipboard.\n"
    "\n"
    "A session that cannot be played ends the program with status 2 and one\n"
    "line that says why, before any window opens.\n";

// A whole number from 0 to `high`, decimal (WholeNumber.h); with `hex`, or
// 0x hex.
bool ParseNumber(const std::string& text, int64_t high, bool hex, int64_t& out) {
  int64_t value = 0;
  if (!(hex ? session::ParseDigitsOrHex(text, value) : session::ParseDigits(text, value)) ||
      value > high)
    return false;
  // Written only on success, so a refused number leaves the caller's value as it was.
  out = value;
  return true;
}

// Builds the result for a bad argument: `message` is a fragment without a full stop or newline, as
// in "NAME: --seed given twice; try 'NAME --help'".
ParsedArguments Fail(const std::string& message) {
  ParsedArguments parsed;
  parsed.exitStatus = 2;
  parsed.text = std::string(program_invocation_short_name) + ": " + message + "; try '" +
                program_invocation_short_name + " --help'\n";
  return parsed;
}

}  // namespace

ParsedArguments ParseArguments(const std::vector<std::string>& args,
                               const char* environmentWindow) {
  ParsedArguments parsed;
  DesktopOptions& options = parsed.options;
  // The options met so far, in their two-dash spelling, to refuse repeats.
  std::set<std::string> given;
  bool screensaver = false;
  bool optionsEnd = false;
  for (size_t i = 0; i < args.size(); i++) {
    std::string arg = args[i];
    // A session: any word that is not an option ("-" is standard input,
    // and after "--" every word is a session).
    if (optionsEnd || arg == "-" || arg.empty() || arg[0] != '-') {
      if (!options.session.empty())
        return Fail("one session at a time: '" + options.session + "' and '" + arg + "'");
      // An empty session means "none" in DesktopOptions, so an empty word would otherwise be
      // dropped without notice.
      if (arg.empty()) return Fail("the session's name is empty");
      options.session = arg;
      continue;
    }
    if (arg == "--") {
      optionsEnd = true;
      continue;
    }
    // The screensaver's own spelling, as its hacks take it.
    if (arg == "-root" || arg == "-window-id") arg = "-" + arg;
    // Checked after the spelling is evened out, so "-root --root" counts as a repeat too.
    if (!given.insert(arg).second && arg.rfind("--", 0) == 0) return Fail(arg + " given twice");
    // Help and version return at once: words after them are not looked at, but a mistake before
    // them still wins, so "--seed x --help" fails with status 2.
    if (arg == "--help" || arg == "-h") {
      parsed.exitStatus = 0;
      // The extra 64 bytes are for the program's name; snprintf cuts the text short if a longer
      // one does not fit.
      char text[sizeof kUsage + 64];
      std::snprintf(text, sizeof text, kUsage, program_invocation_short_name);
      parsed.text = text;
      return parsed;
    } else if (arg == "--version") {
      parsed.exitStatus = 0;
      parsed.text = std::string(program_invocation_short_name) + " " SMIRREL_VERSION "\n";
      return parsed;
    } else if (arg == "--demo") {
      // A screensaver stays one in either order: --demo after --root changes nothing, and --root
      // after --demo replaces the mode.
      if (!screensaver) options.mode = DesktopOptions::Mode::kDemo;
    } else if (arg == "--seed") {
      int64_t seed = 0;
      // The next word is taken as the value whatever it looks like, and the size test comes first
      // so that ++i cannot run past the end. "--seed --demo" is therefore a bad number, not two
      // options.
      if (i + 1 >= args.size() || !ParseNumber(args[++i], UINT32_MAX, false, seed))
        return Fail("--seed needs a whole number from 0 to 4294967295");
      options.seed = static_cast<uint32_t>(seed);
    } else if (arg == "--root" || arg == "--window-id") {
      // A repeat of the same option was refused above, so this is reached when the two are mixed.
      if (screensaver) return Fail("--root and --window-id exclude each other");
      screensaver = true;
      options.mode = DesktopOptions::Mode::kScreensaver;
      int64_t id = 0;
      if (arg == "--window-id") {
        // 0 parses but is refused, because windowId 0 stands for the root window.
        if (i + 1 >= args.size() || !ParseNumber(args[++i], UINT32_MAX, true, id) || id == 0)
          return Fail("--window-id needs an X11 window id (decimal or 0x hex)");
      } else if (environmentWindow != nullptr && *environmentWindow != '\0') {
        // The screensaver's window, where it runs us.
        if (!ParseNumber(environmentWindow, UINT32_MAX, true, id) || id == 0)
          return Fail(std::string("XSCREENSAVER_WINDOW is not an X11 window id: '") +
                      environmentWindow + "'");
      }
      // Still 0 after --root when the environment names no window.
      options.windowId = static_cast<unsigned long>(id);
    } else {
      return Fail("unknown argument '" + args[i] + "'");
    }
  }
  // These checks wait for the end of the loop because the options may come in any order, as in
  // "--seed 5 --demo". They ask whether a seed was given, not its value, so --seed 0 counts.
  if (options.seed && options.mode == DesktopOptions::Mode::kPlay)
    return Fail("--seed goes with --demo, --root or --window-id");
  if (options.seed && !options.session.empty())
    return Fail("--seed is the ghost's, and a session plays in its place");
  return parsed;
}

const char* StartDirectory() { return gStartDirectory; }

std::vector<std::string> ProcessArguments() {
  std::vector<std::string> args;
  // Starts at 1 to skip the program's name; an argc of 0 or a null array gives an empty list.
  for (int i = 1; i < gArgc && gArgv != nullptr && gArgv[i] != nullptr; i++)
    args.push_back(gArgv[i]);
  return args;
}

DesktopOptions ReadArgumentsOrExit() {
  ParsedArguments parsed = ParseArguments(ProcessArguments(), std::getenv("XSCREENSAVER_WINDOW"));
  // Tests whether a status is set, not its value: the 0 of --help ends the program here as well.
  if (parsed.exitStatus) {
    std::fputs(parsed.text.c_str(), *parsed.exitStatus == 0 ? stdout : stderr);
    std::fflush(stdout);
    std::exit(*parsed.exitStatus);
  }
  return parsed.options;
}

}  // namespace display
