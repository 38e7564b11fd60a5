/*
 * Saves bytes as a new dated file in a Smirrel folder under the user's pictures folder, without
 * replacing a file already there. MakeSaveFolder comes first: it reads the desktop's
 * user-dirs.dirs through PicturesFolder and fills in the folder that SaveNewFile is then given.
 * SaveNewFile writes a hidden temporary file whole before looking for a free name, so a failed
 * write leaves nothing under a final name. The two report failure in opposite ways: an empty
 * optional is success from MakeSaveFolder and failure from SaveNewFile.
 */
#include "SavedFiles.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace display {
namespace {

// Enough names for saves within one second.
constexpr int kMaxNamesASecond = 1000;

std::string Reason(int error) { return std::strerror(error); }

bool IsDirectory(const std::string& path) {
  struct stat info;
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A user-dirs.dirs value as the shell reads it: double-quoted with \ before
// ", \, $ and `, or bare. Null for what the shell would take otherwise
// (other quotes, a second word, a command).
std::optional<std::string> ShellValue(const std::string& text) {
  std::string value;
  if (text.empty() || text[0] != '"') {
    for (char c : text)
      if (std::strchr(" \t'\"\\`;&|<>()", c) != nullptr) return std::nullopt;
    return text;
  }
  size_t at = 1;
  for (; at < text.size() && text[at] != '"'; at++) {
    if (text[at] == '`') return std::nullopt;
    // Inside quotes \" gives a plain quote, while a backslash before any other character, as in
    // \n, stays in the value.
    if (text[at] == '\\' && at + 1 < text.size() && std::strchr("\"\\$`", text[at + 1]) != nullptr)
      at++;
    value += text[at];
  }
  if (at >= text.size()) return std::nullopt;  // no closing quote
  // Only blank space or a comment after it.
  for (size_t rest = at + 1; rest < text.size() && text[rest] != '#'; rest++)
    if (text[rest] != ' ' && text[rest] != '\t') return std::nullopt;
  return value;
}

// The process's umask, as /proc tells it without changing it.
mode_t Umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0)
      return static_cast<mode_t>(std::strtoul(&line[6], nullptr, 8));
  // Reached where /proc cannot be read or has no such line.
  return 022;
}

// Writes `bytes` to the open `fd` whole. False with errno set.
bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      // A write of nothing sets no errno, and the caller reads errno after false.
      if (wrote == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(wrote);
  }
  return true;
}

}  // namespace

std::string PicturesFolder(const std::string& home, const std::string& configHome) {
  const std::string config = configHome.empty() ? home + "/.config" : configHome;
  std::ifstream dirs(config + "/user-dirs.dirs");
  std::string folder = home;
  std::string line;
  constexpr char kName[] = "XDG_PICTURES_DIR=";
  while (std::getline(dirs, line)) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, sizeof kName - 1, kName) != 0) continue;
    std::optional<std::string> value = ShellValue(line.substr(start + sizeof kName - 1));
    if (!value) continue;
    // With home /home/ann, $HOME/Pictures becomes /home/ann/Pictures. $HOMER/x is left alone here,
    // since no slash follows the name, and the $ still in it drops the line below.
    if (value->rfind("$HOME", 0) == 0 && (value->size() == 5 || (*value)[5] == '/'))
      *value = home + value->substr(5);
    else if (value->rfind("${HOME}", 0) == 0 && (value->size() == 7 || (*value)[7] == '/'))
      *value = home + value->substr(7);
    if (value->empty() || (*value)[0] != '/' || value->find('$') != std::string::npos) continue;
    // No break: a later valid line wins, as it would in a shell, and a bad one leaves the earlier
    // value standing.
    folder = *value;
  }
  return folder;
}

std::optional<std::string> MakeSaveFolder(std::string& folder) {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home != '/') return std::string("HOME names no folder");
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  std::string base = PicturesFolder(home, configHome != nullptr ? configHome : "");
  if (!IsDirectory(base)) base = home;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  folder = base + "/Smirrel";
  // EEXIST may also mean a plain file of that name, hence the check after it. Only this last level
  // is made, so the base must exist already.
  if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
    return "cannot make the folder " + folder + ": " + Reason(errno);
  if (!IsDirectory(folder)) return folder + " is not a folder";
  return std::nullopt;
}

// The first name of a second has no number: stem-20240305-140709.png, then
// stem-20240305-140709-2.png for n = 2.
std::string DatedName(const std::string& stem, const std::string& extension, std::time_t when,
                      int n) {
  std::tm local;
  char stamp[32] = "00000000-000000";
  if (localtime_r(&when, &local) != nullptr)
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::string name = stem + "-" + stamp;
  if (n > 1) name += "-" + std::to_string(n);
  return name + "." + extension;
}

std::optional<std::string> SaveNewFile(const std::string& folder, const std::string& stem,
                                       const std::string& extension, std::time_t when,
                                       const std::string& bytes, std::string& error) {
  // mkstemp makes a file for its owner alone, so the usual mode is worked out here and set later:
  // umask 022 gives 0644.
  const mode_t mode = 0666 & ~Umask();
  // In the same folder as the final name, because neither a link nor a rename can cross file
  // systems.
  std::string temporary = folder + "/." + stem + "-XXXXXX";
  std::vector<char> name(temporary.begin(), temporary.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    error = Reason(errno);
    return std::nullopt;
  }
  temporary = name.data();
  // The code comes by value, so unlink cannot change the error reported.
  auto fail = [&](int code) {
    unlink(temporary.c_str());
    error = Reason(code);
    return std::nullopt;
  };
  if (!WriteAll(fd, bytes) || fchmod(fd, mode) != 0) {
    const int code = errno;
    close(fd);
    return fail(code);
  }
  // Some file systems report a failed write only at close.
  if (close(fd) != 0) return fail(errno);
  // A hard link takes a name only if no file has it; where a file system
  // has none, a rename that replaces nothing; where it has neither, the
  // name is made afresh with nothing in it and written.
  bool links = true, renames = true;
  // A taken name moves on to the next n; a method found unusable stays off for the names that
  // follow.
  for (int n = 1; n <= kMaxNamesASecond; n++) {
    const std::string path = folder + "/" + DatedName(stem, extension, when, n);
    if (links) {
      if (link(temporary.c_str(), path.c_str()) == 0) {
        unlink(temporary.c_str());
        return path;
      }
      if (errno == EEXIST) continue;
      links = false;
    }
    if (renames) {
      if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
        return path;
      if (errno == EEXIST) continue;
      // Only errors that can mean the call is unsupported lead to the last method.
      if (errno != EINVAL && errno != ENOSYS && errno != EPERM && errno != EOPNOTSUPP)
        return fail(errno);
      renames = false;
    }
    // O_EXCL keeps an existing file from being opened, but here the file is visible under its
    // final name while still being written.
    const int out = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (out < 0) {
      if (errno == EEXIST) continue;
      return fail(errno);
    }
    const bool wrote = WriteAll(out, bytes);
    const int code = errno;
    if (close(out) != 0 || !wrote) {
      unlink(path.c_str());
      return fail(wrote ? errno : code);
    }
    unlink(temporary.c_str());
    return path;
  }
  return fail(EEXIST);
}

}  // namespace display
