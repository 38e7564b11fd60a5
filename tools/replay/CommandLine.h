// The replay tool's command line, read and checked as a whole before
// anything is opened.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ClipEncoder.h"
#include "Outputs.h"

namespace replay {

struct CommandLine {
  enum class Action { Replay, Help, Version, PrintLink };
  Action action = Action::Replay;
  ReplayOptions options;
  std::optional<ClipFormat> format;  // of --video
  std::string scriptPath;            // or a session link
  std::string fromText, toText;      // --from and --to as given, "" when not
  std::string site;                  // --link's page address
  bool verify = false;
  bool quiet = false;
  bool large = false;           // a clip however large or long it is expected to be
  std::set<std::string> given;  // the long options given
};

// Reads `args` (the arguments after the program's name) into `line`: the
// message of the first usage error, or nothing. Opens, prints and changes
// nothing; it only looks up the files that outputs and the script name
// (standard input's, for "-"), to tell whether two are one. `site` is
// --site's default.
std::optional<std::string> ParseCommandLine(const std::vector<std::string>& args,
                                            const std::string& site, CommandLine& line);

// Checks --from and --to against the script `name` of `total` frames, and
// makes the range the whole session where --to was not given: the message
// of a range that is not inside the session, or nothing.
std::optional<std::string> CheckRange(CommandLine& line, const std::string& name, int64_t total);

}  // namespace replay
