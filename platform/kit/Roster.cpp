/*
 * Starts the desktop's web browser: the signature and arguments are checked and copied on the
 * calling thread, then the display launches it on the main thread.
 */
#include "Roster.h"

#include <cstring>
#include <string>
#include <vector>

#include "Display.h"
#include "kit/MainThread.h"

namespace {
const BRoster kRoster;
}

const BRoster* be_roster = &kRoster;

status_t BRoster::Launch(const char* signature, int argc, char** args, team_id* team) const {
  // Set before the checks and not touched again, so the caller reads -1 even after a successful
  // launch.
  if (team != nullptr) *team = -1;
  // The one application this toolkit can start is the desktop's web browser.
  if (signature == nullptr || std::strcmp(signature, B_WEB_BROWSER_SIGNATURE) != 0)
    return B_LAUNCH_FAILED_APP_NOT_FOUND;
  if (argc < 0 || (argc > 0 && args == nullptr)) return B_BAD_VALUE;
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; i++) {
    if (args[i] == nullptr) return B_BAD_VALUE;
    arguments.push_back(args[i]);
  }
  // Returned unchanged when there is no display to ask.
  status_t result = B_LAUNCH_FAILED;
  kit::RunOnMainThread([&] {
    if (display::Display* display = kit::TheDisplay())
      result = display->Launch(signature, arguments);
  });
  return result;
}
