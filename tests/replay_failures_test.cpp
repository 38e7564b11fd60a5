// smirrel-replay when its outputs fail: the run ends at the failure with
// status 1 and leaves no output; names that alias one file (the script's
// too) or say another format are refused before anything runs; a FIFO
// without a reader is waited for, and said so.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/run_process.h"

namespace {

namespace fs = std::filesystem;

// Far more frames than a run that stops at its failure gets to.
constexpr char kLongScript[] = "down 160 100\nframes 300\nup\nframes 20000\n";
constexpr char kShortScript[] = "down 160 100\nframes 5\nup\nframes 2\n";

bool StartsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

int FramesInSummary(const std::string& err) {
  std::smatch match;
  if (!std::regex_search(err, match, std::regex("smirrel-replay: ([0-9]+) frames,"))) return -1;
  return std::stoi(match[1]);
}

class ReplayFailures : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(fScratch.Path().empty());
    fWork = fScratch / "work";
    fs::create_directory(fWork);
    std::ofstream(fWork + "/long.txt") << kLongScript;
    std::ofstream(fWork + "/short.txt") << kShortScript;
    fScripts = TreeOf(fWork);
  }

  // The tool through sh, in the work folder: `redirect` is what sh does to
  // its streams first (a file size limit, a closed descriptor).
  ProcessResult Run(const std::vector<std::string>& args, const std::string& redirect = "",
                    int outFd = -1) {
    std::string command = redirect + " exec \"$0\"";
    for (size_t i = 0; i < args.size(); i++) command += " \"$" + std::to_string(i + 1) + "\"";
    std::vector<std::string> argv = {"/bin/sh", "-c", command, SMIRREL_REPLAY};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessSetup setup;
    setup.directory = fWork;
    if (outFd < 0) return RunProcess(argv, fScratch.Path(), setup);
    ProcessResult result;
    const std::string errPath = fScratch / "err";
    const pid_t pid = StartProcess(argv, setup, outFd, "", 0, errPath);
    close(outFd);
    if (pid < 0) return result;
    result.status = AwaitExit(pid);
    result.err = ReadWholeFile(errPath);
    return result;
  }

  ScratchDirectory fScratch;
  std::string fWork;
  std::vector<std::string> fScripts;
};

// Each failed output ends the run at the frame it failed on, and the
// outputs that did not fail go too.
TEST_F(ReplayFailures, AFailedOutputEndsTheRunAtOnceAndLeavesNothing) {
  // A full device of the test's own where it may make one, so that a tool
  // that replaced what it was given could not harm /dev/full.
  std::string full = fScratch / "full";
  if (mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) full = "/dev/full";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string redirect;
    bool brokenPipe;
    std::string message;
  };
  const Case cases[] = {
      {"a full device",
       {"--raw", full, "--png", "p.png", "long.txt"},
       "",
       false,
       "cannot write " + full + ": " + std::strerror(ENOSPC)},
      {"a reader that went",
       {"--raw", "-", "--png", "p.png", "long.txt"},
       "",
       true,
       std::string("cannot write standard output: ") + std::strerror(EPIPE)},
      // 100 blocks of 512 bytes: less than a frame.
      {"a full disk",
       {"--raw", "r.raw", "--video", "c.mp4", "long.txt"},
       "ulimit -f 100;",
       false,
       std::string("cannot write r.raw: ") + std::strerror(EFBIG)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int outFd = -1;
    if (c.brokenPipe) {
      int ends[2];
      ASSERT_EQ(pipe(ends), 0);
      close(ends[0]);
      outFd = ends[1];
    }
    const ProcessResult r = Run(c.args, c.redirect, outFd);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("smirrel-replay: " + c.message + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(FramesInSummary(r.err), 1) << r.err;
    EXPECT_EQ(TreeOf(fWork), fScripts);
  }
}

// Standard output fails only at the end, with the closing report: the
// frames are whole by then, and still none of them takes its name.
TEST_F(ReplayFailures, AFailedStandardOutputLeavesNoOutput) {
  const ProcessResult r = Run(
      {"--png", "p.png", "--video", "c.mp4", "--frames-png", "f", "--raw", "r.raw", "short.txt"},
      ">/dev/full");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("smirrel-replay: cannot write standard output: " +
                       std::string(std::strerror(ENOSPC))),
            std::string::npos)
      << r.err;
  EXPECT_EQ(TreeOf(fWork), fScripts);
}

TEST_F(ReplayFailures, NamesThatAliasAFileOrSayAnotherFormatAreRefused) {
  ASSERT_EQ(symlink("c.png", (fWork + "/l.raw").c_str()), 0);
  ASSERT_EQ(symlink("missing/c.png", (fWork + "/far.png").c_str()), 0);
  ASSERT_EQ(symlink("l.raw", (fWork + "/chain").c_str()), 0);
  const std::vector<std::string> before = TreeOf(fWork);
  struct Case {
    std::vector<std::string> args;
    std::string message;  // "" for a good run
  };
  const Case cases[] = {
      {{"--png", "c.png", "--raw", "l.raw"}, "--raw and --png name the same file ('c.png')"},
      {{"--raw", "chain", "--png", "./c.png"}, "--raw and --png name the same file ('./c.png')"},
      {{"--png", "x.jpg"}, "--png writes a PNG image, not a .jpg file ('x.jpg')"},
      {{"--png", "X.WebP"}, "--png writes a PNG image, not a .webp file ('X.WebP')"},
      {{"--png", "x.gif"}, "--png writes a PNG image, not a .gif file ('x.gif')"},
      {{"--raw", "x.mp4"}, "--raw writes raw frame buffers, not a .mp4 file ('x.mp4')"},
      {{"--raw", "frame.png"}, "--raw writes raw frame buffers, not a .png file ('frame.png')"},
      {{"--png", "ok.png"}, ""},
      {{"--png", "OK.PNG"}, ""},
      {{"--png", "no-extension"}, ""},
      {{"--png", ".jpg"}, ""},
      {{"--raw", "frames.rgba"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args = c.args;
    args.push_back("short.txt");
    const ProcessResult r = Run(args);
    if (c.message.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
      const std::string name = fWork + "/" + c.args[1];
      EXPECT_TRUE(fs::is_regular_file(name)) << r.err;
      fs::remove(name);
    } else {
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.err, "smirrel-replay: " + c.message + "\nTry 'smirrel-replay --help'.\n");
    }
    EXPECT_EQ(TreeOf(fWork), before);
  }
}

// No output may be the script, whatever names it: the frames would replace
// it. A device both reads and takes frames.
TEST_F(ReplayFailures, NoOutputMayBeTheScript) {
  ASSERT_EQ(symlink("short.txt", (fWork + "/sym.raw").c_str()), 0);
  ASSERT_EQ(link((fWork + "/short.txt").c_str(), (fWork + "/hard.png").c_str()), 0);
  ASSERT_EQ(symlink("short.txt", (fWork + "/clip.gif").c_str()), 0);
  // A script by a name that is a link to the output given.
  ASSERT_TRUE(WriteWholeFile(fWork + "/other.txt", kShortScript));
  ASSERT_EQ(symlink("other.txt", (fWork + "/script").c_str()), 0);
  const std::vector<std::string> before = TreeOf(fWork);
  struct Case {
    std::vector<std::string> args;
    std::string message;        // "" for a good run
    std::string redirect = "";  // what sh does to the tool's streams
  } const cases[] = {
      {{"--raw", "short.txt", "short.txt"},
       "--raw and the script name the same file ('short.txt')"},
      {{"--raw", "./short.txt", fWork + "/short.txt"},
       "--raw and the script name the same file ('./short.txt')"},
      {{"--raw", "sym.raw", "short.txt"}, "--raw and the script name the same file ('sym.raw')"},
      {{"--png", "hard.png", "short.txt"}, "--png and the script name the same file ('hard.png')"},
      {{"--raw", "r.raw", "--video", "clip.gif", "short.txt"},
       "--video and the script name the same file ('clip.gif')"},
      {{"--raw", "other.txt", "script"}, "--raw and the script name the same file ('other.txt')"},
      {{"--raw", "short.txt", "-"},
       "--raw names the file that standard input reads ('short.txt')",
       "<short.txt"},
      {{"--raw", "/dev/null", "/dev/null"}, ""},
      {{"--raw", "/dev/null", "-"}, "", "</dev/null"},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ProcessResult r = Run(c.args, c.redirect);
    if (c.message.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
    } else {
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.err, "smirrel-replay: " + c.message + "\nTry 'smirrel-replay --help'.\n");
    }
    EXPECT_EQ(TreeOf(fWork), before);
    for (const char* script : {"/short.txt", "/other.txt"})
      EXPECT_TRUE(ReadWholeFile(fWork + script) == kShortScript) << script << " was replaced";
  }
}

// Reads what `reader`, a FIFO opened without blocking, gets until `pid`
// has ended and the FIFO is empty, within a minute: the status of `pid`,
// or -1 once it was killed for not ending. Before the program opens its
// end, reads find nothing, as after it closed it.
int ReadUntilExit(int reader, pid_t pid, std::string& got) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  char buffer[65536];
  int status = -1;
  for (bool ended = false;;) {
    const ssize_t n = read(reader, buffer, sizeof buffer);
    if (n > 0) {
      got.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (ended) break;
    int wait = 0;
    if (waitpid(pid, &wait, WNOHANG) == pid) {
      status = WIFEXITED(wait) ? WEXITSTATUS(wait) : 128 + WTERMSIG(wait);
      ended = true;  // what is left in the FIFO, then its end
    } else if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      AwaitExit(pid);
      break;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return status;
}

// An output that is a FIFO gets the frames as they come. Until a program
// reads it, the tool says in one line that it waits for one; a reader
// there before it is not waited for. A clip reaches the reader whole.
TEST_F(ReplayFailures, AFifoIsWrittenOnceAProgramReadsIt) {
  const std::string waiting = " is a FIFO that no program reads yet: waiting for one\n";
  struct Case {
    const char* what;
    const char* name;
    std::vector<std::string> args;
    bool readerFirst;
    std::string starts;  // the bytes the reader gets first
    size_t bytes;        // in all, 0 for any
  } const cases[] = {
      {"frames, a reader late", "o.raw", {"--raw", "o.raw"}, false, "", 7 * 320 * 200 * 4},
      {"frames, a reader waiting", "o.raw", {"--raw", "o.raw"}, true, "", 7 * 320 * 200 * 4},
      {"a picture", "o.png", {"--png", "o.png"}, false, "\x89PNG", 0},
      {"a clip", "o.webm", {"--video", "o.webm"}, false, "\x1a\x45\xdf\xa3", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string fifo = fWork + "/" + c.name;
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    int reader = c.readerFirst ? open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    std::vector<std::string> argv{SMIRREL_REPLAY, "--quiet"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.push_back("short.txt");
    ProcessSetup setup;
    setup.directory = fWork;
    // A file of its own: the last case's may still be there when this one
    // looks.
    const std::string errPath = fScratch / ("err" + std::to_string(&c - cases));
    const pid_t pid = StartProcess(argv, setup, -1, "/dev/null", O_WRONLY, errPath);
    ASSERT_GT(pid, 0);
    if (!c.readerFirst) {
      // The line comes before the wait, which only a reader ends.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
      while (ReadWholeFile(errPath).find(waiting) == std::string::npos &&
             std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_EQ(ReadWholeFile(errPath), "smirrel-replay: " + std::string(c.name) + waiting);
      reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    }
    ASSERT_GE(reader, 0) << std::strerror(errno);
    std::string got;
    EXPECT_EQ(ReadUntilExit(reader, pid, got), 0) << ReadWholeFile(errPath);
    close(reader);
    if (c.readerFirst) {
      EXPECT_EQ(ReadWholeFile(errPath), "");
    }
    EXPECT_TRUE(StartsWith(got, c.starts)) << got.substr(0, 16);
    if (c.bytes > 0) {
      EXPECT_EQ(got.size(), c.bytes);
    }
    unlink(fifo.c_str());
  }
}

// Started with its standard descriptors closed, the tool opens /dev/null
// on them first: no script or output takes their numbers and gets its text.
TEST_F(ReplayFailures, ClosedStandardDescriptorsDoNotReachTheOutputs) {
  const ProcessResult r =
      Run({"--png", "p.png", "--raw", "r.raw", "short.txt"}, "exec <&- >&- 2>&-;");
  EXPECT_EQ(r.status, 0);
  const std::string png = ReadWholeFile(fWork + "/p.png");
  EXPECT_TRUE(StartsWith(png, "\x89PNG\r\n\x1a\n")) << png.substr(0, 100);
  EXPECT_EQ(png.find("Smirrel"), std::string::npos) << "the closing report is in the picture";
  EXPECT_EQ(fs::file_size(fWork + "/r.raw"), 7u * 320 * 200 * 4);
}

}  // namespace
