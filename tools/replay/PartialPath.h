// What the replay tool's outputs share to write beside a name: the name a
// symbolic link stands for, the unfinished name beside it, the mode a new
// file gets, and the signals held while a temporary is made.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace replay {

// The process's umask, read once (reading it means setting it).
mode_t CurrentUmask();

// strerror(error), as a string.
std::string Reason(int error);

// Holds off the cleanup signals while a temporary is made and registered,
// so that none is left between the two.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t fOld;
};

// What a name that is a symbolic link points to, followed to the end; the
// name itself otherwise. A link to nothing gives the name it points to,
// which is then created. The reason when it cannot be followed.
std::optional<std::string> FollowLinks(const std::string& path, std::string& target);

// The mkstemp/mkdtemp template of a name's unfinished form, beside it.
std::vector<char> PartialTemplate(const std::string& target);

}  // namespace replay
