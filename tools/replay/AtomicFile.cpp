#include "AtomicFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "InPlaceFile.h"
#include "PartialPath.h"

namespace replay {

AtomicFile::~AtomicFile() { Discard(); }

void AtomicFile::Discard() {
  if (fStream != nullptr) std::fclose(fStream);
  fStream = nullptr;
  if (fOpen && !fTemporary.empty()) unlink(fTemporary.c_str());
  fOpen = false;
  fSlot.Release();
}

std::optional<std::string> AtomicFile::Open(const std::string& path) {
  if (auto error = FollowLinks(path, fTarget)) return error;
  mode_t mode = 0666 & ~CurrentUmask();
  struct stat info;
  if (stat(fTarget.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) {
      // A device or a pipe is written in place; renaming over it would
      // replace it.
      fTemporary.clear();
      fStream = OpenInPlace(fTarget);
      if (fStream == nullptr) return Reason(errno);
      fOpen = true;
      return std::nullopt;
    }
    // As the shell's '>' would: a file this user may not write is left.
    if (access(fTarget.c_str(), W_OK) != 0) return Reason(errno);
    mode = info.st_mode & 07777;
  } else if (errno != ENOENT) {
    return Reason(errno);
  }
  std::vector<char> name = PartialTemplate(fTarget);
  int fd;
  {
    SignalsHeld held;
    fd = mkstemp(name.data());
    if (fd < 0) return Reason(errno);
    fTemporary = name.data();
    fOpen = true;
    if (!fSlot.RegisterFile(fTemporary)) {
      close(fd);
      Discard();
      return std::string("the name is too long");
    }
  }
  // mkstemp makes the file private; give it the mode it is to have.
  fchmod(fd, mode);
  fStream = fdopen(fd, "wb");
  if (fStream == nullptr) {
    const int error = errno;
    close(fd);
    Discard();
    return Reason(error);
  }
  return std::nullopt;
}

std::optional<std::string> AtomicFile::Finish() {
  if (fStream == nullptr) return std::nullopt;
  FILE* stream = fStream;
  fStream = nullptr;
  int error = 0;
  if (std::fflush(stream) != 0 || std::ferror(stream)) error = errno ? errno : EIO;
  if (std::fclose(stream) != 0 && error == 0) error = errno;
  if (error != 0) return Reason(error);
  return std::nullopt;
}

std::optional<std::string> AtomicFile::Publish() {
  if (auto error = Finish()) return error;
  if (!fTemporary.empty() && std::rename(fTemporary.c_str(), fTarget.c_str()) != 0)
    return Reason(errno);
  fOpen = false;
  fSlot.Release();
  return std::nullopt;
}

}  // namespace replay
