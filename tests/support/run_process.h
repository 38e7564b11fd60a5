// Runs a program and collects what it printed, for tests of the tools.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/files.h"

struct ProcessResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// Where a run's standard streams come from and go, and where it runs.
struct ProcessSetup {
  std::string stdinPath = "/dev/null";
  std::string directory;     // "" for this process's working directory
  std::string stdoutPath;    // "" to catch standard output; else written there
  rlim_t fileSizeLimit = 0;  // the largest file it may write, in bytes; 0: no limit
  rlim_t cpuSeconds = 0;     // the processor time it may take (a soft limit); 0: no limit
  int ignoredSignal = 0;     // a signal it starts with ignored, as nohup leaves SIGHUP
};

// Starts `args` (args[0] is the program's path) with standard input from
// `setup.stdinPath`, standard output to `outFd` if it is not negative (else
// to `outPath`, opened with `outFlags`), standard error to `errPath`, in
// `setup.directory`. Every signal starts with its default action and
// unblocked (a test run in the background may ignore SIGINT), but
// `setup.ignoredSignal`. The child exits 126 when the streams or the
// directory cannot be set up and 127 when the program does not start. -1
// when there is no child at all.
inline pid_t StartProcess(const std::vector<std::string>& args, const ProcessSetup& setup,
                          int outFd, const std::string& outPath, int outFlags,
                          const std::string& errPath) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // Only async-signal-safe calls between fork and exec.
  const int in = open(setup.stdinPath.c_str(), O_RDONLY);
  const int out = outFd >= 0 ? outFd : open(outPath.c_str(), outFlags, 0666);
  const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  const rlimit limit{setup.fileSizeLimit, setup.fileSizeLimit};
  const rlimit cpu{setup.cpuSeconds, RLIM_INFINITY};
  struct sigaction action {};
  for (int signal = 1; signal < NSIG; signal++) {
    action.sa_handler = signal == setup.ignoredSignal ? SIG_IGN : SIG_DFL;
    sigaction(signal, &action, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
      (!setup.directory.empty() && chdir(setup.directory.c_str()) != 0) ||
      (setup.fileSizeLimit > 0 && setrlimit(RLIMIT_FSIZE, &limit) != 0) ||
      (setup.cpuSeconds > 0 && setrlimit(RLIMIT_CPU, &cpu) != 0) ||
      sigprocmask(SIG_SETMASK, &none, nullptr) != 0)
    _exit(126);
  execv(argv[0], argv.data());
  _exit(127);
}

// Waits for the child: its exit status, or 128 + signal.
inline int AwaitExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs `args` and waits for it. What it prints is caught in files under
// `scratch` (standard output unless `setup.stdoutPath` takes it).
inline ProcessResult RunProcess(const std::vector<std::string>& args, const std::string& scratch,
                                const ProcessSetup& setup = {}) {
  const bool catchOut = setup.stdoutPath.empty();
  const std::string outPath = catchOut ? scratch + "/.stdout" : setup.stdoutPath;
  const std::string errPath = scratch + "/.stderr";
  const int outFlags = catchOut ? O_WRONLY | O_CREAT | O_TRUNC : O_WRONLY;

  ProcessResult result;
  const pid_t pid = StartProcess(args, setup, -1, outPath, outFlags, errPath);
  if (pid < 0) return result;
  result.status = AwaitExit(pid);
  if (catchOut) {
    result.out = ReadWholeFile(outPath);
    unlink(outPath.c_str());
  }
  result.err = ReadWholeFile(errPath);
  unlink(errPath.c_str());
  return result;
}
