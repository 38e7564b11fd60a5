#include "DetachedProcess.h"

#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "ChildProcess.h"

namespace display {

bool StartDetached(std::vector<std::string> words) {
  ChildSetup setup;
  setup.words = std::move(words);
  setup.ownGroup = true;
  std::string error;
  const pid_t child = StartChild(setup, error);
  if (child < 0) return false;

  // Nobody waits for it, but it must not stay behind as a zombie.
  try {
    std::thread([child] {
      while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread: the child is reaped when we end.
  }
  return true;
}

}  // namespace display
