#include "StandardDescriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace kit {

bool OpenStandardDescriptors() {
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number: this one, as those below it are open.
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened != fd) {
      if (opened >= 0) close(opened);
      return false;
    }
  }
  return true;
}

// The toolkit's programs get them before main() and every constructor of
// theirs that could open a file.
__attribute__((constructor(101))) void OpenStandardDescriptorsFirst() {
  if (!OpenStandardDescriptors()) _exit(127);
}

}  // namespace kit
