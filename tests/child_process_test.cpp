// The desktop display's one way of starting other programs: what the
// program gets, and each reason it does not start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ChildProcess.h"
#include "support/files.h"

namespace {

using display::ChildSetup;
using display::StartChild;

// Runs the setup with standard output to a file: its exit status (or
// 128 + signal) and what it printed; -1 and the error when it did not start.
struct ChildRun {
  int status = -1;
  std::string out;
  std::string error;
};

ChildRun RunChild(ChildSetup setup) {
  ScratchDirectory scratch;
  const std::string path = scratch / "out";
  const int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  setup.standardOutput = out;
  ChildRun run;
  const pid_t child = StartChild(setup, run.error);
  close(out);
  if (child < 0) return run;
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = ReadWholeFile(path);
  return run;
}

TEST(ChildProcess, RunsTheProgramWithItsWordsAndEnvironment) {
  ChildSetup words;
  words.words = {"sh", "-c", "echo \"$0 $1\"", "one", "two words"};
  EXPECT_EQ(RunChild(words).out, "one two words\n");

  ChildSetup environment;
  environment.words = {"/bin/sh", "-c", "echo \"[$SMIRREL_CHILD_TEST]\""};
  environment.environment = {"SMIRREL_CHILD_TEST=given", "PATH=/usr/bin:/bin"};
  EXPECT_EQ(RunChild(environment).out, "[given]\n");

  // Signals the caller ignores or blocks are the program's defaults again,
  // and a group of its own is its own.
  ChildSetup signals;
  signals.words = {"sh", "-c",
                   "grep -E '^Sig(Blk|Ign)' /proc/self/status;"
                   "read pid name state parent group rest < /proc/self/stat;"
                   "[ \"$pid\" = \"$group\" ] && echo own group"};
  signals.ownGroup = true;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction old {};
  sigaction(SIGUSR2, &ignore, &old);
  const ChildRun run = RunChild(signals);
  sigaction(SIGUSR2, &old, nullptr);
  EXPECT_NE(run.out.find("SigBlk:\t0000000000000000"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("SigIgn:\t0000000000000000"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("own group\n"), std::string::npos) << run.out;
}

TEST(ChildProcess, AProgramThatCannotRunIsRefusedWithTheReason) {
  const struct Case {
    std::vector<std::string> words;
    std::string error;
  } cases[] = {
      {{}, "no program"},
      {{"smirrel-no-such-program"}, "smirrel-no-such-program is not installed (or not on PATH)"},
      {{"/dev/null"}, "cannot run /dev/null: Permission denied"},
      {{"/nonexistent/program"}, "cannot run /nonexistent/program: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    ChildSetup setup;
    setup.words = c.words;
    const ChildRun run = RunChild(setup);
    EXPECT_EQ(run.status, -1);
    EXPECT_EQ(run.error, c.error);
  }
}

}  // namespace
