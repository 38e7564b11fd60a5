// smirrel-replay as a user runs it: options, scripts, outputs, exit status
// and what goes to standard output and standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Credits.h"
#include "Limits.h"
#include "support/run_process.h"
#include "support/text.h"

namespace {

namespace fs = std::filesystem;

// A raw frame is 320 x 200 pixels of four bytes, 256,000 bytes. The raw stream is taken as frames
// laid end to end with no header, so seven frames are 1,792,000 bytes and frame n, counted from 1,
// starts at (n - 1) * kFrameBytes.
constexpr size_t kFrameBytes = 320 * 200 * 4;
// The two literals join into one string without a line break, because StartsWithReport compares
// the sentence as a single line of the report.
constexpr char kSentence[] =
    "Created for an aboutbox... But i couldn't stop playing with it. It's rather useless, but "
    "it can help you to do nothing :-)";

// Seven frames, with the button held for some of them.
constexpr char kSevenFrames[] =
    "move 10 10\n"
    "down 160 100\n"
    "frames 4\n"
    "move 200 120\n"
    "frames 3\n"
    "up\n";

// Gives true for an empty string as well, so a test that expects false also fails when there are
// no bytes to look at.
bool AllZero(const std::string& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == 0; });
}

// The CRC-32 that PNG puts after each chunk, worked out bit by bit with the lowest bit first. The
// register starts as all ones and is inverted at the end; leaving out either step gives values
// that no chunk matches.
uint32_t Crc32(const unsigned char* data, size_t size) {
  uint32_t crc = 0xffffffffu;
  for (size_t i = 0; i < size; i++) {
    crc ^= data[i];
    // 0u - (crc & 1u) is a mask: all ones when the bit shifted out is 1, zero when it is 0. The
    // polynomial is thus applied just for a 1 bit, without a branch.
    for (int bit = 0; bit < 8; bit++) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Reads four bytes, which the caller must have checked are there. Widening each byte to uint32_t
// before its shift keeps a top byte of 0x80 or more out of the sign bit of an int.
uint32_t BigEndian(const unsigned char* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// A well-formed 320 x 200, 8-bit RGB PNG: signature, IHDR first, every
// chunk's CRC right, image data present, IEND last.
::testing::AssertionResult IsFramePng(const std::string& file) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
  const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // The size is tested first so that memcmp does not read past the end of a short or empty file.
  if (file.size() < 8 || std::memcmp(bytes, signature, 8) != 0)
    return ::testing::AssertionFailure() << "no PNG signature";
  // PNG numbers are big-endian: the width bytes 1, 0x40 are 256 + 64 = 320, and 0xc8 is 200. The
  // 13 is the length of the header's data, which leaves out the type and the CRC.
  const unsigned char ihdr[] = {0, 0, 0, 13,   'I', 'H', 'D', 'R',   // length, type
                                0, 0, 1, 0x40, 0,   0,   0,   0xc8,  // 320 x 200
                                8, 2, 0, 0,    0};  // 8 bits, RGB, deflate, no filter, no interlace
  if (file.size() < 8 + sizeof ihdr || std::memcmp(bytes + 8, ihdr, sizeof ihdr) != 0)
    return ::testing::AssertionFailure() << "IHDR is not 320 x 200 8-bit RGB";
  // Starts right after the signature, so the walk passes IHDR again; the comparison above covered
  // its length, type and data, but not its CRC.
  size_t at = 8;
  bool data = false;
  std::string last;
  // Twelve bytes is the size of an empty chunk: four each for length, type and CRC. With fewer
  // left, the loop ends and the checks after it decide.
  while (at + 12 <= file.size()) {
    const uint32_t length = BigEndian(bytes + at);
    // The loop condition makes the subtraction safe from wrapping, and comparing this way round
    // avoids adding a huge length from a damaged file to an offset. Past this check, length + 4
    // cannot overflow in a file of this kind.
    if (length > file.size() - at - 12)
      return ::testing::AssertionFailure() << "chunk at " << at << " runs past the end";
    last.assign(file, at + 4, 4);
    // The CRC covers the type and the data but not the length field, hence the start at at + 4 and
    // the size length + 4. The stored value follows the data, at at + 8 + length.
    if (Crc32(bytes + at + 4, length + 4) != BigEndian(bytes + at + 8 + length))
      return ::testing::AssertionFailure() << "bad CRC in " << last;
    data = data || last == "IDAT";
    at += 12 + length;
    // Stopping at the first IEND leaves `at` just behind it, so that bytes following it show up as
    // at != file.size() below.
    if (last == "IEND") break;
  }
  if (!data) return ::testing::AssertionFailure() << "no IDAT chunk";
  if (last != "IEND" || at != file.size())
    return ::testing::AssertionFailure() << "does not end with IEND";
  return ::testing::AssertionSuccess();
}

using Result = ProcessResult;

// Each test gets a fresh directory; the tool runs in its "work" directory,
// and what it prints is kept beside it.
class ReplayCli : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test's body, so no test runs the tool without a
  // directory.
  void SetUp() override {
    ASSERT_FALSE(fScratch.Path().empty()) << "no scratch directory";
    fRoot = fScratch.Path();
    fWork = fRoot / "work";
    // The work directory starts empty and holds just what a test or the tool puts there, which
    // lets tests compare TreeOf(fWork) with an exact list of names.
    fs::create_directory(fWork);
  }

  fs::path Work(const std::string& name) const { return fWork / name; }

  // ASSERT_TRUE needs a function that returns void, and on failure it leaves this helper, not the
  // test that called it. A second call with the same name replaces the script.
  void Script(const std::string& name, const std::string& text) {
    ASSERT_TRUE(WriteWholeFile(Work(name), text));
  }

  // `stdoutPath` replaces the capture of standard output.
  Result Run(const std::vector<std::string>& args, const std::string& input = "",
             const std::string& stdoutPath = "") {
    // Standard input comes from a file in fRoot, not in fWork, so it does not appear in the
    // listings of the work directory. It is rewritten for each run; with the default empty input
    // the tool meets the end of its input at once.
    const std::string inPath = (fRoot / "stdin").string();
    // EXPECT_TRUE, as ASSERT_TRUE cannot be used in a function that returns a value.
    EXPECT_TRUE(WriteWholeFile(inPath, input)) << inPath;
    std::vector<std::string> argv{SMIRREL_REPLAY};
    argv.insert(argv.end(), args.begin(), args.end());
    const ProcessResult result =
        RunProcess(argv, fRoot.string(), {inPath, fWork.string(), stdoutPath});
    // A negative status means there is no exit status to judge. The failure is recorded here, with
    // errno still as RunProcess left it, and the result is returned all the same.
    if (result.status < 0) ADD_FAILURE() << "fork: " << std::strerror(errno);
    return result;
  }

  ScratchDirectory fScratch;
  fs::path fRoot;
  fs::path fWork;
};

bool Contains(const std::string& text, const std::string& piece) {
  return text.find(piece) != std::string::npos;
}

// The summary line for `frames` frames.
// The closing report at the top of `lines`: the frame rate (its number
// matching `fps`), the credits, a blank line, the sentence and, when the
// alert was answered "Other stuff", the home page's launch.
struct Report {
  // A regular expression, not a number: the rate depends on the machine, so by default any whole
  // number will do. A session without frames passes "0" to ask for exactly that.
  const char* fps = "[0-9]+";
  bool launches = false;
};

::testing::AssertionResult StartsWithReport(const std::vector<std::string>& lines,
                                            const Report& report = {}) {
  // Lines() yields lines without their newline, so the credit loses its own before the comparison.
  std::string credit = kCreditLine;
  credit.pop_back();  // its newline
  std::vector<std::string> expected = {credit, std::string("Mail: ") + kMailAddress, "", kSentence};
  if (report.launches)
    expected.push_back(std::string("launch application/x-vnd.Be-NPOS ") + kHomePage);
  // The extra 1 is the frame rate line, which is matched by pattern instead of being in
  // `expected`: five lines are needed, or six with the launch. More are accepted, since on
  // standard error or a terminal the summary follows the report.
  if (lines.size() < 1 + expected.size())
    return ::testing::AssertionFailure() << "the report has " << lines.size() << " lines";
  if (!std::regex_match(lines[0], std::regex(std::string("FPS:") + report.fps)))
    return ::testing::AssertionFailure() << "line 1 is '" << lines[0] << "'";
  for (size_t i = 0; i < expected.size(); i++)
    if (lines[1 + i] != expected[i])
      return ::testing::AssertionFailure()
             << "line " << i + 2 << " is '" << lines[1 + i] << "', not '" << expected[i] << "'";
  return ::testing::AssertionSuccess();
}

// Looks for the summary anywhere in `err`, but it must begin a line and end with a newline. The
// count directly follows the program's name, so asking for 7 frames does not accept 17.
bool HasSummary(const std::string& err, int frames) {
  const std::regex summary("(^|\n)smirrel-replay: " + std::to_string(frames) +
                           " frames, [0-9]+ particles alive, [^\n]*\n");
  return std::regex_search(err, summary);
}

TEST_F(ReplayCli, HelpPrintsTheUsage) {
  for (const char* option : {"--help", "-h"}) {
    SCOPED_TRACE(option);
    const Result r = Run({option});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Usage: smirrel-replay [OPTION]... SCRIPT\n", 0), 0u) << r.out;
    for (const char* word :
         {"--raw", "--png", "--frames-png", "--every", "--answer", "--video", "--fps", "--scale",
          "--from", "--to", "--quiet", "move X Y", "frames N", "Exit status"})
      EXPECT_TRUE(Contains(r.out, word)) << word;
    // The session's limit, as the readers take it.
    EXPECT_TRUE(Contains(r.out, std::to_string(session::kMaxSessionFrames) + " frames")) << r.out;
    EXPECT_TRUE(Contains(r.out, std::to_string(session::kMaxSessionBytes) + " bytes")) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

// Every bad option is refused in process (command_line_test.cpp); as the
// tool runs, a refusal exits 2 with the message and a hint, and writes
// nothing.
TEST_F(ReplayCli, BadOptionsExitTwoWithAMessage) {
  Script("s", kSevenFrames);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The last case names two outputs but no script, so valid options do not make up for the missing
  // argument.
  const Case cases[] = {
      {{"--bogus", "s"}, "unknown option '--bogus'"},
      {{"--raw", "o", "--png", "o", "s"}, "--raw and --png name the same file ('o')"},
      {{"--raw", "r", "--png", "p"}, "no script given"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "smirrel-replay: " + c.message + "\nTry 'smirrel-replay --help'.\n");
    // Just the script is in the directory: not even an empty output file was made before the
    // refusal.
    EXPECT_EQ(TreeOf(fWork), std::vector<std::string>{"s"});
  }
}

// The script is checked whole before any output is opened: outputs that
// exist keep their bytes, and none is made.
TEST_F(ReplayCli, ABadScriptWritesNothing) {
  Script("bad.txt", "down 1 1\nframes 3\n# fine so far\nmove 1 nope\nframes 3\n");
  ASSERT_TRUE(WriteWholeFile(Work("old.raw"), "precious raw"));
  ASSERT_TRUE(WriteWholeFile(Work("old.png"), "precious png"));
  // An empty folder is one the tool would accept for its frames, so it has to stay empty because
  // of the script and not because the folder was refused.
  fs::create_directory(Work("old-frames"));
  const std::vector<std::string> before = TreeOf(fWork);
  const std::string badLine = "bad.txt:4: 'nope' is not a finite decimal number\n";
  const struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    std::string message;
  } cases[] = {
      {"outputs that exist",
       {"--raw", "old.raw", "--png", "old.png", "--frames-png", "old-frames", "bad.txt"},
       "",
       badLine},
      {"new outputs",
       {"--raw", "new.raw", "--png", "new.png", "--frames-png", "new-frames", "bad.txt"},
       "",
       badLine},
      {"standard streams",
       {"--raw", "-", "--png", "new.png", "-"},
       "frames 2\nframes 1.5\n",
       "<stdin>:2: frame count '1.5' is not a whole number\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Result r = Run(c.args, c.input);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(ReadWholeFile(Work("old.raw")), "precious raw");
    EXPECT_EQ(ReadWholeFile(Work("old.png")), "precious png");
    EXPECT_EQ(TreeOf(fWork), before);
  }
}

TEST_F(ReplayCli, AClipWithoutFramesIsRefused) {
  Script("none", "move 1 1\n");
  Script("s", kSevenFrames);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // With --every 8 the frames taken would be 8, 16 and so on, and the session ends at 7. The first
  // script has no frames at all, which is refused for a clip though it is accepted for --raw and
  // --png.
  const Case cases[] = {
      {{"--video", "c.mp4", "none"}, "none gives the clip no frame (0 frames, --every 1)"},
      {{"--video", "c.gif", "--every", "8", "s"},
       "s gives the clip no frame (7 frames, --every 8)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "smirrel-replay: " + c.message + "\n");
    EXPECT_EQ(TreeOf(fWork), (std::vector<std::string>{"none", "s"}));
  }
}

// A range outside the session is refused once the script is read, before
// any frame.
TEST_F(ReplayCli, ATrimOutsideTheSessionIsRefused) {
  Script("s", kSevenFrames);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // At 60 frames a second, seven frames last 7 / 60 = 0.1167 seconds, shown as 0.12.
  const std::string end = "the end of s (7 frames, 0.12 s)";
  // --from is the number of frames left out at the start and --to is the last frame kept. So
  // --from 7 leaves nothing of seven frames, and --from 1 --to 3 keeps frames 2 and 3, neither of
  // them a multiple of 5. Times become frames at 60 a second: 0.1s is 6, which is not before 3,
  // and 0.2s is 12, past the end.
  const Case cases[] = {
      {{"--raw", "r", "--to", "8"}, "--to 8 is past " + end},
      {{"--video", "c.mp4", "--to", "0.2s"}, "--to 0.2s is past " + end},
      {{"--png", "p.png", "--from", "1s"}, "--from 1s is past " + end},
      {{"--raw", "r", "--from", "7"}, "--from 7 is not before " + end},
      {{"--raw", "r", "--from", "5", "--to", "5"}, "--from 5 is not before --to 5"},
      {{"--frames-png", "f", "--from", "0.1s", "--to", "3"}, "--from 0.1s is not before --to 3"},
      {{"--raw", "r", "--to", "0"}, "--to 0 is not after the start of s"},
      {{"--video", "c.mp4", "--from", "1", "--to", "3", "--every", "5"},
       "s gives the clip no frame (frames 2 to 3, --every 5)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args = c.args;
    // The cases hold the options alone; the script is added last.
    args.push_back("s");
    const Result r = Run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "smirrel-replay: " + c.message + "\n");
    EXPECT_EQ(TreeOf(fWork), std::vector<std::string>{"s"});
  }
}

// Trimmed outputs hold the range's frames of a whole run: the raw stream
// its slice, the frames folder its files under the same names, the PNG
// its last frame.
TEST_F(ReplayCli, ATrimWritesTheFramesOfItsRange) {
  Script("s", kSevenFrames);
  // One run without a range supplies the frames that the trimmed outputs are compared with.
  ASSERT_EQ(Run({"--raw", "all.raw", "--frames-png", "all", "s"}).status, 0);
  const std::string all = ReadWholeFile(Work("all.raw"));
  ASSERT_EQ(all.size(), 7 * kFrameBytes);
  struct Case {
    std::vector<std::string> range;
    int first, last;  // frames written, from 1
  };
  // --from 4 skips four frames and begins with the fifth. In seconds, 0.05 x 60 = 3 frames are
  // skipped, so the range begins at 4, and 0.1 x 60 = 6 is its last. 0.017 x 60 = 1.02 comes to
  // frame 1.
  const Case cases[] = {
      {{"--to", "3"}, 1, 3},
      {{"--from", "4"}, 5, 7},
      {{"--from", "2", "--to", "5"}, 3, 5},
      {{"--from", "0.05s", "--to", "0.1s"}, 4, 6},
      {{"--from", "0", "--to", "0.017s"}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.range));
    std::vector<std::string> args = {"--raw", "t.raw", "--png", "t.png", "--frames-png", "t"};
    args.insert(args.end(), c.range.begin(), c.range.end());
    args.push_back("s");
    const Result r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // For frames 3 to 5 the slice starts at byte 512,000 and is 768,000 bytes long. Comparing
    // inside EXPECT_TRUE keeps a mismatch from printing the binary contents.
    EXPECT_TRUE(ReadWholeFile(Work("t.raw")) ==
                all.substr((c.first - 1) * kFrameBytes, (c.last - c.first + 1) * kFrameBytes))
        << "the raw frames are not frames " << c.first << " to " << c.last;
    std::vector<std::string> names;
    for (int n = c.first; n <= c.last; n++) {
      char name[32];
      // The number in the name counts from the session's first frame, not from the start of the
      // range, so a trimmed file has the same name as its twin in the whole run.
      std::snprintf(name, sizeof name, "frame-%06d.png", n);
      names.push_back(name);
      EXPECT_EQ(ReadWholeFile(Work("t") / name), ReadWholeFile(Work("all") / name)) << name;
    }
    EXPECT_EQ(TreeOf(Work("t")), names);
    EXPECT_EQ(ReadWholeFile(Work("t.png")), ReadWholeFile(Work("all") / names.back()));
    EXPECT_TRUE(HasSummary(r.err, 7)) << "the whole session is replayed: " << r.err;
    // The next case writes to the same folder, and the tool refuses one that already holds files.
    // t.raw and t.png can stay, as they are simply replaced.
    fs::remove_all(Work("t"));
  }
}

// --quiet leaves standard output and standard error to the frames and to
// errors.
TEST_F(ReplayCli, QuietPrintsNothingButErrors) {
  Script("s", kSevenFrames);
  const Result loud = Run({"--raw", "loud.raw", "s"});
  ASSERT_EQ(loud.status, 0) << loud.err;
  struct Case {
    std::vector<std::string> args;
    std::string written;
  };
  // --answer other would otherwise add the launch line to the report, so the first case shows that
  // this line is silenced too.
  const Case cases[] = {
      {{"--quiet", "--raw", "q.raw", "--answer", "other", "s"}, "q.raw"},
      {{"--quiet", "--png", "q.png", "s"}, "q.png"},
      // A clip whose length differs from the session's, which is not said.
      {{"--video", "q.gif", "--fps", "50", "--quiet", "s"}, "q.gif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::exists(Work(c.written)));
  }
  EXPECT_TRUE(ReadWholeFile(Work("q.raw")) == ReadWholeFile(Work("loud.raw")));
  // With --raw - the report would normally move to standard error; --quiet must leave that empty
  // and standard output with nothing but the frames.
  const Result piped = Run({"--quiet", "--raw", "-", "s"});
  EXPECT_EQ(piped.status, 0);
  EXPECT_TRUE(piped.out == ReadWholeFile(Work("loud.raw")));
  EXPECT_EQ(piped.err, "");
  // Errors still are.
  const Result failed = Run({"--quiet", "--raw", "missing/r", "s"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_TRUE(Contains(failed.err, "smirrel-replay: cannot write missing/r: ")) << failed.err;
}

// On a terminal the progress line is cleared before the closing report is
// printed: no line the terminal shows ends with a progress line's text.
TEST_F(ReplayCli, OnATerminalTheReportNeverMixesIntoTheProgressLine) {
  // A clip long enough for the progress line, which shows after a second.
  Script("long", "down 100 100\nmove 200 50\nframes 9000\nup\n");
  // Both strings are built before the fork, so the child has nothing left to do but change
  // directory and start the tool.
  const std::string replay = SMIRREL_REPLAY;
  const std::string work = fWork.string();
  int terminal = -1;
  // forkpty makes the new terminal the child's standard input, output and error. The tool
  // therefore sees a terminal, and both of its output streams arrive here in the order in which
  // they were written.
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0) << std::strerror(errno);
  if (pid == 0) {
    // _exit ends the child without running the test program's exit handlers or flushing its copied
    // buffers. Status 126 tells a failed chdir from 127, a failed exec.
    if (chdir(work.c_str()) != 0) _exit(126);
    execl(replay.c_str(), replay.c_str(), "--video", "long.mp4", "long", nullptr);
    _exit(127);
  }
  std::string seen;
  char buffer[4096];
  // The terminal is read to its end before the child is waited for: a child with more to write
  // than the terminal buffers would block and not exit.
  while (true) {
    const ssize_t n = read(terminal, buffer, sizeof buffer);
    if (n > 0) {
      seen.append(buffer, size_t(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the tool has ended
    }
  }
  close(terminal);
  ASSERT_EQ(AwaitExit(pid), 0) << seen;
  // Without this the loop below would pass for a run that showed no progress at all.
  ASSERT_TRUE(Contains(seen, " s left")) << "no progress line was shown: " << seen;
  // What each line shows at the end: the text after its last carriage
  // return (the terminal turns "\n" into "\r\n"), less the erase.
  std::vector<std::string> shown;
  for (std::string line : Lines(seen)) {
    // Splitting at "\n" leaves the "\r" that the terminal put before it. It has to go first, or
    // the search for the last carriage return would find it and cut away the whole line. For
    // example "5 s left\r\033[KFPS:60\r" comes down to "FPS:60".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t back = line.rfind('\r');
    if (back != std::string::npos) line.erase(0, back + 1);
    // The erase sequence is three characters: escape, '[' and 'K'.
    if (line.rfind("\033[K", 0) == 0) line.erase(0, 3);
    EXPECT_FALSE(Contains(line, " s left")) << "a line mixes into the progress: " << line;
    shown.push_back(line);
  }
  // Five lines of report and then the summary, which is read as shown[5] below.
  ASSERT_GE(shown.size(), 6u) << seen;
  EXPECT_TRUE(StartsWithReport(shown));
  EXPECT_TRUE(std::regex_match(shown[5], std::regex("smirrel-replay: 9000 frames, .*")))
      << shown[5];
}

TEST_F(ReplayCli, AScriptThatCannotBeReadIsNamed) {
  fs::create_directory(Work("a-directory"));
  // The two fail differently: a missing file cannot be opened, while Linux lets a directory be
  // opened for reading and fails the read itself.
  for (const char* script : {"missing.txt", "a-directory"}) {
    SCOPED_TRACE(script);
    const Result r = Run({"--raw", "out.raw", script});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(Contains(r.err, script)) << r.err;
    EXPECT_TRUE(Contains(r.err, "cannot read")) << r.err;
    EXPECT_EQ(TreeOf(fWork), std::vector<std::string>{"a-directory"});
  }
}

TEST_F(ReplayCli, AnOutputThatCannotBeWrittenIsNamedAndLeftOut) {
  Script("s", kSevenFrames);
  ASSERT_TRUE(WriteWholeFile(Work("file"), "a regular file"));
  const std::vector<std::string> before = TreeOf(fWork);
  struct Case {
    std::vector<std::string> args;
    std::string named;
  };
  // "missing/" is a directory that does not exist, and "file/" treats a regular file as one. The
  // later cases add outputs that could have been written, which must not be left behind when
  // another one fails.
  const Case cases[] = {
      {{"--raw", "missing/out.raw"}, "missing/out.raw"},
      {{"--raw", "file/out.raw"}, "file/out.raw"},
      {{"--png", "missing/out.png"}, "missing/out.png"},
      {{"--png", "file/out.png"}, "file/out.png"},
      {{"--frames-png", "missing/frames"}, "missing/frames"},
      {{"--frames-png", "file/frames"}, "file/frames"},
      {{"--frames-png", "file"}, "file"},
      {{"--raw", "missing/out.raw", "--png", "out.png", "--frames-png", "frames"},
       "missing/out.raw"},
      {{"--frames-png", "frames", "--png", "missing/x.png"}, "missing/x.png"},
      {{"--frames-png", "frames", "--video", "missing/c.mp4"}, "missing/c.mp4"},
      {{"--png", "out.png", "--video", "file/c.webm"}, "file/c.webm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args = c.args;
    args.push_back("s");
    const Result r = Run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.err, "smirrel-replay: cannot write")) << r.err;
    EXPECT_TRUE(Contains(r.err, c.named + ": ")) << r.err;
    // Covers the outputs that had no fault of their own: no out.png and no frames folder may
    // remain from the failed run.
    EXPECT_EQ(TreeOf(fWork), before);
    EXPECT_EQ(ReadWholeFile(Work("file")), "a regular file");
  }
}

// A device that is always full. The test makes its own node where it may:
// /dev/full is only used when /dev cannot be written, so a tool that
// replaced the file it was given could not harm it.
TEST_F(ReplayCli, ARawStreamIntoAFullDeviceFails) {
  Script("s", kSevenFrames);
  fs::create_directory(fRoot / "dev");
  std::string device = (fRoot / "dev" / "full").string();
  bool own = false;
  // Device 1, 7 is Linux's /dev/full. Making a node takes privileges, so this may well fail, and
  // the test then tries the system's own.
  if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) {
    const int fd = open(device.c_str(), O_WRONLY);
    // A node may exist and still be unusable, for instance on a file system mounted without
    // devices, so it counts just when a write to it really fails with ENOSPC.
    own = fd >= 0 && write(fd, "x", 1) < 0 && errno == ENOSPC;
    if (fd >= 0) close(fd);
    if (!own) unlink(device.c_str());
  }
  if (!own) {
    struct stat info;
    // access() returning 0 means that /dev can be written, which is when a tool replacing its
    // output could damage the system's node. The test is skipped then, and also when /dev/full is
    // absent or not a character device.
    if (access("/dev", W_OK) == 0 || stat("/dev/full", &info) != 0 || !S_ISCHR(info.st_mode))
      GTEST_SKIP() << "no full device that is safe to write to";
    device = "/dev/full";
  }
  // Only names beside it that start with its own: /dev itself changes.
  const fs::path directory = fs::path(device).parent_path();
  // Lists the entries that start with "full", so a temporary file named after the device would
  // show up next to it.
  auto beside = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("full", 0) == 0) names.push_back(name);
    }
    return names;
  };

  // The outputs that did not fail are left out too.
  const Result r = Run({"--raw", device, "--frames-png", "frames", "--video", "c.mp4", "s"});
  EXPECT_EQ(TreeOf(fWork), std::vector<std::string>{"s"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(
      Contains(r.err, "smirrel-replay: cannot write " + device + ": " + std::strerror(ENOSPC)))
      << r.err;
  struct stat info;
  ASSERT_EQ(stat(device.c_str(), &info), 0);
  // Had the tool put a regular file in the device's place, the path would still exist but no
  // longer be a character device.
  EXPECT_TRUE(S_ISCHR(info.st_mode)) << device << " is no longer a device";
  EXPECT_EQ(beside(), std::vector<std::string>{"full"});
}

// Standard output on a full device: the frames with --raw -, the alert's
// text without.
TEST_F(ReplayCli, AFullStandardOutputFails) {
  Script("s", kSevenFrames);
  // The first run sends megabytes of frames, the second just the few lines of the report. So
  // little text can sit in a buffer until it is flushed, which is where its failure may first
  // appear.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--raw", "-", "s"}, std::vector<std::string>{"s"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const Result r = Run(args, "", "/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.err, "smirrel-replay: cannot write standard output")) << r.err;
  }
}

TEST_F(ReplayCli, AGoodRunWritesFramesAndTheReport) {
  Script("s", kSevenFrames);
  const Result r = Run({"--raw", "out.raw", "--png", "out.png", "s"});
  ASSERT_EQ(r.status, 0) << r.err;

  const std::string raw = ReadWholeFile(Work("out.raw"));
  EXPECT_EQ(raw.size(), 7 * kFrameBytes);
  // The seventh frame starts at byte 1,536,000. The size alone would not tell drawn frames from
  // zeros.
  EXPECT_FALSE(AllZero(raw.substr(6 * kFrameBytes))) << "the last frame is blank";
  EXPECT_TRUE(IsFramePng(ReadWholeFile(Work("out.png"))));
  EXPECT_EQ(TreeOf(fWork), (std::vector<std::string>{"out.png", "out.raw", "s"}));

  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 5u) << r.out;
  EXPECT_TRUE(StartsWithReport(lines));
  EXPECT_EQ(r.out.back(), '\n');
  EXPECT_TRUE(HasSummary(r.err, 7)) << r.err;
  // The report belongs to standard output here, and the summary alone is looked for on standard
  // error.
  EXPECT_FALSE(Contains(r.err, "FPS:")) << r.err;
}

TEST_F(ReplayCli, OnlyTheOtherAnswerLaunchesTheHomePage) {
  Script("s", kSevenFrames);
  struct Case {
    std::vector<std::string> args;
    bool launches;
  };
  const Case cases[] = {
      {{"s"}, false},
      {{"--answer", "nice", "s"}, false},
      {{"--answer", "other", "s"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Result r = Run(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    // The launch adds a sixth line; the exact count also catches extra text after the report,
    // which StartsWithReport would accept.
    EXPECT_EQ(lines.size(), c.launches ? 6u : 5u) << r.out;
    EXPECT_TRUE(StartsWithReport(lines, {.launches = c.launches}));
    EXPECT_FALSE(Contains(r.err, "launch")) << r.err;
  }
}

TEST_F(ReplayCli, FramesPngWritesEveryNthFrame) {
  struct Case {
    int frames;
    // Empty means that --every is not passed, which tests the default; it has to give the same
    // files as an explicit 1.
    std::optional<int> every;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {10, 3, {"frame-000003.png", "frame-000006.png", "frame-000009.png"}},
      {9, 3, {"frame-000003.png", "frame-000006.png", "frame-000009.png"}},
      {3, std::nullopt, {"frame-000001.png", "frame-000002.png", "frame-000003.png"}},
      {3, 1, {"frame-000001.png", "frame-000002.png", "frame-000003.png"}},
      {2, 5, {}},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.frames << " frames, every " << c.every.value_or(1));
    // A folder of its own for each case, because the tool refuses one that holds an earlier run's
    // frames. The number is raised in the next statement, after both names have used it.
    const std::string dir = "frames" + std::to_string(run);
    const std::string png = "last" + std::to_string(run++) + ".png";
    // The count is split so that the button is up for the last frame: 10 becomes "frames 9", the
    // release and "frames 1".
    Script("s", "down 100 100\nframes " + std::to_string(c.frames - 1) + "\nup\nframes 1\n");
    std::vector<std::string> args = {"--frames-png", dir, "--png", png};
    if (c.every) args.insert(args.end(), {"--every", std::to_string(*c.every)});
    args.push_back("s");
    const Result r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // The folder is made even when no frame falls on the step, as with two frames and --every 5.
    ASSERT_TRUE(fs::is_directory(Work(dir)));
    EXPECT_EQ(TreeOf(Work(dir)), c.names);
    for (const std::string& name : TreeOf(Work(dir))) {
      SCOPED_TRACE(name);
      EXPECT_TRUE(IsFramePng(ReadWholeFile(Work(dir) / name)));
    }
    // The last frame's image, when it is one of them, is the --png image.
    const int every = c.every.value_or(1);
    // With 9 frames and a step of 3, frame 9 is in the folder and can be compared with the --png
    // image. With 10 frames the last file is frame 9, so there is nothing to compare.
    if (c.frames % every == 0) {
      char last[32];
      std::snprintf(last, sizeof last, "frame-%06d.png", c.frames);
      EXPECT_EQ(ReadWholeFile(Work(dir) / last), ReadWholeFile(Work(png)));
    }
  }
}

TEST_F(ReplayCli, RawToStandardOutputMovesTheTextToStandardError) {
  Script("s", kSevenFrames);
  const Result toFile = Run({"--raw", "out.raw", "s"});
  ASSERT_EQ(toFile.status, 0) << toFile.err;
  const Result r = Run({"--raw", "-", "--answer", "other", "s"});
  ASSERT_EQ(r.status, 0) << r.err;

  EXPECT_EQ(r.out.size(), 7 * kFrameBytes);
  EXPECT_TRUE(r.out == ReadWholeFile(Work("out.raw"))) << "the frames differ from --raw FILE";
  const std::vector<std::string> lines = Lines(r.err);
  // The report's five lines, the launch and the summary make seven.
  EXPECT_GE(lines.size(), 7u) << r.err;
  EXPECT_TRUE(StartsWithReport(lines, {.launches = true}));
  EXPECT_TRUE(HasSummary(r.err, 7)) << r.err;
  EXPECT_EQ(TreeOf(fWork), (std::vector<std::string>{"out.raw", "s"}));
}

TEST_F(ReplayCli, AScriptWithoutFramesStillShowsTheReport) {
  Script("s", "# pointer events only\nmove 5 5\ndown 5 5\nup\n");
  const Result r = Run({"--raw", "out.raw", "--png", "out.png", "s"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  EXPECT_EQ(lines.size(), 5u) << r.out;
  // No frame was drawn, so the rate must be exactly 0. The PNG is still written as a full-size
  // image, while the raw output holds no bytes.
  EXPECT_TRUE(StartsWithReport(lines, {.fps = "0"}));
  EXPECT_EQ(ReadWholeFile(Work("out.raw")), "");
  EXPECT_TRUE(IsFramePng(ReadWholeFile(Work("out.png"))));
  EXPECT_TRUE(HasSummary(r.err, 0)) << r.err;
}

TEST_F(ReplayCli, TheScriptCanComeFromStandardInput) {
  // The lines end in "\r\n", so this also checks that the carriage return is not taken as part of
  // a number.
  const Result r = Run({"--raw", "out.raw", "-"}, "down 50 50\r\nframes 3\r\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadWholeFile(Work("out.raw")).size(), 3 * kFrameBytes);
  EXPECT_EQ(Lines(r.out).size(), 5u) << r.out;
  EXPECT_TRUE(HasSummary(r.err, 3)) << r.err;
}

// An endless script on standard input is read as it comes and refused at
// the session's limit, in one sentence and without an output: the tool
// neither waits for its end nor keeps more of it than a session holds.
TEST_F(ReplayCli, AnEndlessStandardInputIsRefusedAtTheSessionsLimit) {
  const std::string fifo = (fRoot / "endless").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  struct sigaction ignore {
  }, before{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &before);
  // As `yes 'move 1 1'` writes, until the tool stops reading; a tool that
  // never does gets twice the limit and an end, and so a session to play.
  int64_t written = 0;
  std::thread writer([&] {
    const int fd = open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    const std::string chunk = Repeat("move 1 1\n", 1 << 14);
    while (written < 2 * session::kMaxSessionBytes) {
      const ssize_t n = write(fd, chunk.data(), chunk.size());
      if (n <= 0) break;
      written += n;
    }
    close(fd);
  });
  std::vector<std::string> argv{SMIRREL_REPLAY, "--png", "x.png", "-"};
  ProcessSetup setup;
  setup.stdinPath = fifo;
  setup.directory = fWork.string();
  const ProcessResult r = RunProcess(argv, fRoot.string(), setup);
  writer.join();
  sigaction(SIGPIPE, &before, nullptr);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "<stdin>:36864001: the script is longer than 331776000 bytes, a line of 64 "
            "for each frame of a day at 60 frames a second, the longest a session may "
            "be\n");
  // What a pipe and the tool's buffer hold past the limit, at most.
  EXPECT_LT(written, session::kMaxSessionBytes + (1 << 20));
  EXPECT_TRUE(TreeOf(fWork).empty());
}

TEST_F(ReplayCli, TheSameScriptGivesTheSameFrames) {
  // The frame counts add up to 28: 5 + 5 + 2 + 6 + 6 + 4. Several presses at different places
  // bring in particles with random colours and velocities, which must come out alike in two
  // separate processes.
  Script("s",
         "move 0 0\ndown 20 30\nframes 5\nmove 300 180\nframes 5\nup 160 100\nframes 2\n"
         "down 160 100\nframes 6\ndown 10 190\nframes 6\nup\nframes 4\n");
  const Result first = Run({"--raw", "first.raw", "s"});
  const Result second = Run({"--raw", "second.raw", "s"});
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(second.status, 0) << second.err;
  const std::string a = ReadWholeFile(Work("first.raw"));
  const std::string b = ReadWholeFile(Work("second.raw"));
  EXPECT_EQ(a.size(), 28 * kFrameBytes);
  // Two blank streams would be equal as well, so the frames must hold something drawn for the
  // comparison to mean anything.
  EXPECT_FALSE(AllZero(a));
  EXPECT_TRUE(a == b) << "the two runs differ";
}

}  // namespace

namespace {

// stat follows a link, so this is the mode of the file behind it. The mask drops the file type and
// keeps the permissions with the setuid, setgid and sticky bits; a path that cannot be examined
// gives 0.
mode_t ModeOf(const fs::path& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

}  // namespace

// A file replaced through its name: a symbolic link is written through and
// stays a link; a file keeps its permissions; a new file gets the umask's.
TEST_F(ReplayCli, ReplacingAFileKeepsItsLinkAndMode) {
  Script("s", kSevenFrames);
  struct Case {
    const char* what;
    std::function<void()> setUp;
    std::string written;  // the file that must hold the PNG
    mode_t mode;          // 0: a new file's
  };
  // The umask can be read only by setting it, so a passing value is set and the old one put
  // straight back. With a umask of 022 a new file gets 0666 & ~022 = 0644.
  const mode_t mask = umask(022);
  umask(mask);
  const mode_t newFileMode = 0666 & ~mask;
  const Case cases[] = {
      {"a link to a file",
       [&] {
         ASSERT_TRUE(WriteWholeFile(Work("real.png"), "old"));
         // Sets the mode exactly, whatever the umask. Under a umask of 022, 0664 differs from a
         // new file's 0644, so a replacement that lost the old mode would be noticed.
         fs::permissions(Work("real.png"), fs::perms(0664));
         fs::create_symlink("real.png", Work("out.png"));
       },
       "real.png", 0664},
      {"a link to a file elsewhere",
       [&] {
         fs::create_directory(Work("elsewhere"));
         ASSERT_TRUE(WriteWholeFile(Work("elsewhere/real.png"), "old"));
         fs::permissions(Work("elsewhere/real.png"), fs::perms(0640));
         // A relative target is resolved from the link's own directory, so the new contents must
         // land in "elsewhere", not beside the link.
         fs::create_symlink("elsewhere/real.png", Work("out.png"));
       },
       "elsewhere/real.png", 0640},
      {"a link to nothing yet", [&] { fs::create_symlink("made.png", Work("out.png")); },
       "made.png", 0},
      {"a read-only file",
       [&] {
         ASSERT_TRUE(WriteWholeFile(Work("out.png"), "old"));
         fs::permissions(Work("out.png"), fs::perms(0444));
       },
       "out.png", 0444},
      {"a private file",
       [&] {
         ASSERT_TRUE(WriteWholeFile(Work("out.png"), "old"));
         fs::permissions(Work("out.png"), fs::perms(0600));
       },
       "out.png", 0600},
  };
  // Root may replace a read-only file, as the shell's '>' lets it; others
  // may not, and the file is left as it was.
  const bool root = geteuid() == 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    // Each case starts with just the script. For a link, remove_all removes the link itself and
    // not its target.
    for (const auto& entry : fs::directory_iterator(fWork))
      if (entry.path().filename() != "s") fs::remove_all(entry.path(), ignored);
    c.setUp();
    // Taken after the case's setup and before the run, as the run is what might turn the link into
    // a regular file.
    const bool wasLink = fs::is_symlink(Work("out.png"));
    const Result r = Run({"--png", "out.png", "s"});
    if (c.mode == 0444 && !root) {
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_EQ(ReadWholeFile(Work("out.png")), "old");
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fs::is_symlink(Work("out.png")), wasLink);
    EXPECT_TRUE(IsFramePng(ReadWholeFile(Work(c.written))));
    EXPECT_EQ(ModeOf(Work(c.written)), c.mode == 0 ? newFileMode : c.mode);
    for (const std::string& name : TreeOf(fWork))
      EXPECT_EQ(name.find(".partial-"), std::string::npos) << name;
  }
}

// A frames folder is new or empty, never a mix of two runs' frames.
TEST_F(ReplayCli, AFramesFolderIsNewOrEmpty) {
  Script("s", kSevenFrames);
  fs::create_directory(Work("empty"));
  // Differs from the mode a new folder gets under the common umask of 022, 0755, so a folder that
  // was deleted and made again would be noticed.
  fs::permissions(Work("empty"), fs::perms(0750));
  Result r = Run({"--frames-png", "empty", "s"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(TreeOf(Work("empty")).size(), 7u);
  EXPECT_EQ(ModeOf(Work("empty")), 0750u);

  // Another run into the same, now full, folder is refused and leaves it.
  const std::vector<std::string> before = TreeOf(fWork);
  // Had this run been let in, its frames 2, 4 and 6 would have landed among the seven from before.
  // The message repeats the folder's name as given, with its slash.
  r = Run({"--frames-png", "empty/", "--every", "2", "s"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err,
                       "smirrel-replay: cannot write to empty/: the folder holds files "
                       "already; name a new or empty one\n"))
      << r.err;
  EXPECT_EQ(TreeOf(fWork), before);
}
