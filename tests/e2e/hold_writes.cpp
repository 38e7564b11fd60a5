// Preloaded into the program (LD_PRELOAD) to put a write to the X server
// exactly where the display-loss test wants it: after the program has
// looked for news from the server and before its write reaches the socket.
// While the file named by E2E_HOLD_WRITES exists, the next writev to a
// socket creates FILE.held and waits until FILE is removed; then it writes.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

using Writev = ssize_t (*)(int, const struct iovec*, int);

bool Exists(const char* path) {
  struct stat info;
  return stat(path, &info) == 0;
}

bool IsSocket(int fd) {
  struct stat info;
  return fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
}

void HoldWhile(const char* path) {
  const std::string held = std::string(path) + ".held";
  const int marker = open(held.c_str(), O_WRONLY | O_CREAT, 0644);
  if (marker >= 0) close(marker);
  while (Exists(path)) usleep(1000);
}

}  // namespace

extern "C" ssize_t writev(int fd, const struct iovec* vector, int count) {
  static const Writev real = reinterpret_cast<Writev>(dlsym(RTLD_NEXT, "writev"));
  if (real == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  const char* path = getenv("E2E_HOLD_WRITES");
  if (path != nullptr && Exists(path) && IsSocket(fd)) {
    const int saved = errno;
    HoldWhile(path);
    errno = saved;
  }
  return real(fd, vector, count);
}
