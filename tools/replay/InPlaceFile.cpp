/*
 * Opens an existing path for writing, without creating or truncating it, and tries without
 * blocking first so that a wait for a FIFO's reader can be announced before the blocking open
 * begins.
 */
#include "InPlaceFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace replay {

FILE* OpenInPlace(const std::string& path) {
  // Without blocking first: a FIFO with no reader says so (ENXIO) at once.
  constexpr int kFlags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
  int fd = open(path.c_str(), kFlags | O_NONBLOCK);
  if (fd < 0 && errno == ENXIO) {
    std::fprintf(stderr,
                 "smirrel-replay: %s is a FIFO that no program reads yet: waiting for one\n",
                 path.c_str());
    do {
      fd = open(path.c_str(), kFlags);
    } while (fd < 0 && errno == EINTR);
  } else if (fd >= 0 && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    // close can change errno, so the first failure's reason is carried across it.
    const int error = errno;
    close(fd);
    errno = error;
    return nullptr;
  }
  if (fd < 0) return nullptr;
  FILE* stream = fdopen(fd, "wb");
  if (stream == nullptr) {
    const int error = errno;
    close(fd);
    errno = error;
  }
  return stream;
}

}  // namespace replay
