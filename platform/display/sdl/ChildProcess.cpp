/*
 * Forks and execs a program and tells the caller whether the exec worked. StartChild() looks up
 * the path and builds the strings and arrays before fork(), since BecomeProgram() must not
 * allocate in the child. A close-on-exec pipe joins the two: a failed exec sends its errno through
 * it, a successful one closes it, and the parent blocks until either happens.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace display {
namespace {

std::string FindOnPath(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "";
  // An empty entry means the current directory, and `<=` lets a trailing colon yield one: "/a:"
  // gives "/a" at 0, then "" at 3. An unset PATH is one empty entry too.
  for (size_t at = 0; at <= dirs.size();) {
    const size_t end = std::min(dirs.find(':', at), dirs.size());
    std::string dir = dirs.substr(at, end - at);
    at = end + 1;
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// The pointers lead into `strings`, which must outlive them unchanged; execve needs the closing
// null.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// In the child, between fork and exec: only async-signal-safe calls. Sends
// errno down `report` and ends when the program cannot be run.
[[noreturn]] void BecomeProgram(const ChildSetup& setup, pid_t parent, int report, int quiet,
                                const char* program, char* const* argv, char* const* envp) {
  if (setup.endsWithUs) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, no signal would come; a changed parent id shows
    // that.
    if (getppid() != parent) _exit(127);
  }
  struct sigaction standard;
  std::memset(&standard, 0, sizeof standard);
  standard.sa_handler = SIG_DFL;
  // exec resets caught signals by itself, but ignored ones stay ignored and the blocked mask is
  // kept.
  for (int number = 1; number < NSIG; number++)
    if (number != SIGKILL && number != SIGSTOP) sigaction(number, &standard, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (setup.ownGroup) setpgid(0, 0);
  if (setup.standardOutput >= 0) dup2(setup.standardOutput, STDOUT_FILENO);
  // The duplicate lacks the close-on-exec flag that `quiet` carries, so it lasts through the exec.
  if (quiet >= 0) dup2(quiet, STDERR_FILENO);
  execve(program, argv, envp);
  const int reason = errno;
  while (write(report, &reason, sizeof reason) < 0 && errno == EINTR) {
  }
  _exit(127);
}

}  // namespace

pid_t StartChild(const ChildSetup& setup, std::string& error) {
  if (setup.words.empty()) {
    error = "no program";
    return -1;
  }
  const std::string program = FindOnPath(setup.words[0]);
  if (program.empty()) {
    error = setup.words[0] + " is not installed (or not on PATH)";
    return -1;
  }
  std::vector<std::string> words = setup.words;
  std::vector<std::string> variables = setup.environment;
  if (variables.empty())
    for (char** variable = environ; *variable != nullptr; variable++)
      variables.push_back(*variable);
  std::vector<char*> argv = Pointers(words);
  std::vector<char*> envp = Pointers(variables);

  // Closed by a successful exec: the child's report of a failed one.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    error = std::string("cannot start ") + setup.words[0] + ": " + std::strerror(errno);
    return -1;
  }
  const int quiet = setup.quiet ? open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
  const pid_t parent = getpid();
  // fork rather than posix_spawn, for the death signal.
  const pid_t child = fork();
  if (child == 0)
    BecomeProgram(setup, parent, report[1], quiet, program.c_str(), argv.data(), envp.data());
  // Saved before close() can change errno.
  const int forkError = errno;
  // With our write end open, read() below would not see end of file after a successful exec.
  close(report[1]);
  if (quiet >= 0) close(quiet);
  if (child < 0) {
    close(report[0]);
    error = std::string("cannot start ") + setup.words[0] + ": " + std::strerror(forkError);
    return -1;
  }
  int reason = 0;
  ssize_t got;
  while ((got = read(report[0], &reason, sizeof reason)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  // Bytes mean the exec failed; the child is reaped here, as the caller gets no id to wait for.
  if (got > 0) {
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    error = std::string("cannot run ") + program + ": " + std::strerror(reason);
    return -1;
  }
  return child;
}

}  // namespace display
