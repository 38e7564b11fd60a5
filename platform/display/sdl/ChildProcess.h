// Starting other programs, the one way the desktop display does it: the
// web browser's launcher, left to run (DetachedProcess.h), and the
// Wayland alert's dialog, waited for (ZenityAlert.h). No SDL here.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace display {

struct ChildSetup {
  std::vector<std::string> words;        // the program, looked up on PATH, and its arguments
  std::vector<std::string> environment;  // "NAME=value" each; empty: ours
  int standardOutput = -1;               // its standard output; -1: ours
  bool quiet = false;                    // its standard error to /dev/null
  bool ownGroup = false;                 // in a process group of its own
  bool endsWithUs = false;               // sent SIGTERM when we end
};

// Starts the program with every signal at its default and none blocked,
// and returns its process id once it runs the program; -1 with the reason
// in `error` when it is not found or cannot be started. The caller waits
// for it.
pid_t StartChild(const ChildSetup& setup, std::string& error);

}  // namespace display
