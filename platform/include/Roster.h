// Starting other applications by their signature.
#pragma once

#include "SupportDefs.h"

typedef int32 team_id;

// The system web browser, which takes web addresses as its arguments.
#define B_WEB_BROWSER_SIGNATURE "application/x-vnd.Be-NPOS"

class BRoster {
 public:
  // Any thread. Starts the application with this signature and hands it the
  // arguments; does not wait for it. B_OK, or
  // B_LAUNCH_FAILED_APP_NOT_FOUND for a signature no application has, or
  // B_LAUNCH_FAILED if it could not be started. *team gets -1: the started
  // program is not one of ours.
  status_t Launch(const char* signature, int argc, char** args, team_id* team = nullptr) const;
};

extern const BRoster* be_roster;
