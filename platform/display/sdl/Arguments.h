// The desktop program's command line.
//
// The program's main() reads only its own path, so the display reads the
// rest: the arguments as the C library handed them to the process, saved
// before main() runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace display {

struct DesktopOptions {
  enum class Mode { kPlay, kDemo, kScreensaver };
  Mode mode = Mode::kPlay;
  std::optional<uint32_t> seed;  // the ghost's; none given: one from the clock
  // Screensaver: the window to draw in, 0 for the root (XSCREENSAVER_WINDOW
  // when that is set).
  unsigned long windowId = 0;
  // The session to play, as given: a file, "-" for standard input, or a
  // link (session::IsSessionLink). Empty for none: the person draws, or
  // the ghost does.
  std::string session;
};

// What `args` (without the program's name) ask for. On --help or --version,
// the text to print on standard output and status 0; on a bad argument, a
// one-line message and status 2. `environmentWindow` is XSCREENSAVER_WINDOW
// (or null).
struct ParsedArguments {
  DesktopOptions options;
  std::optional<int> exitStatus;
  std::string text;
};
ParsedArguments ParseArguments(const std::vector<std::string>& args, const char* environmentWindow);

// The working directory the process started in (main() changes it), or
// null where it had none.
const char* StartDirectory();

// The process's arguments after its name.
std::vector<std::string> ProcessArguments();

// Parses the process's arguments; prints and exits for --help, --version
// and a bad argument. Main thread, before any window opens.
DesktopOptions ReadArgumentsOrExit();

}  // namespace display
