/*
 * Helps an output to be written beside its final name. FollowLinks settles which name is meant,
 * PartialTemplate derives the unfinished name from it, and SignalsHeld blocks the cleanup signals
 * for as long as it lives.
 */
#include "PartialPath.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Cleanup.h"

namespace replay {

mode_t CurrentUmask() {
  static const mode_t mask = [] {
    const mode_t old = umask(022);
    umask(old);
    return old;
  }();
  return mask;
}

std::string Reason(int error) { return std::strerror(error); }

SignalsHeld::SignalsHeld() { sigprocmask(SIG_BLOCK, &CleanupSignals(), &fOld); }

// Puts back the earlier mask rather than unblocking, so signals that were already blocked stay so.
SignalsHeld::~SignalsHeld() { sigprocmask(SIG_SETMASK, &fOld, nullptr); }

std::optional<std::string> FollowLinks(const std::string& path, std::string& target) {
  target = path;
  struct stat info;
  if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return std::nullopt;
  if (char* real = realpath(path.c_str(), nullptr)) {
    target = real;
    std::free(real);
    return std::nullopt;
  }
  if (errno != ENOENT) return Reason(errno);
  char link[PATH_MAX];
  const ssize_t length = readlink(path.c_str(), link, sizeof link - 1);
  if (length < 0) return Reason(errno);
  link[length] = '\0';
  const size_t slash = path.rfind('/');
  // A relative link counts from its own directory: out/a.png pointing to b.png gives out/b.png.
  target = link[0] == '/' || slash == std::string::npos ? std::string(link)
                                                        : path.substr(0, slash + 1) + link;
  if (lstat(target.c_str(), &info) == 0) return std::string("too many levels of symbolic links");
  return std::nullopt;
}

std::vector<char> PartialTemplate(const std::string& target) {
  const std::string name = target + ".partial-XXXXXX";
  // The + 1 copies the closing NUL too: mkstemp fills in the X's of a C string in place.
  return std::vector<char>(name.c_str(), name.c_str() + name.size() + 1);
}

}  // namespace replay
