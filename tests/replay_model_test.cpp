// The replay tool's frames against the model of the toy's rules in
// support/replay_model.h: straightforward, single-threaded, no shared code
// with the program. Any difference in emission, random draws, motion, culling,
// plotting, blurring or event timing shows as a differing byte.
#include "support/replay_model.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_process.h"
#include "support/text.h"

namespace {

using model::kFrameSize;
using model::ModelScript;
using model::W;

// The first differing byte between two frames, as text, or "".
std::string FirstDifference(const std::vector<uint8_t>& expected, const uint8_t* actual) {
  static const char* const kChannel[] = {"blue", "green", "red"};
  for (size_t i = 0; i < kFrameSize; i++) {
    if (i % 4 == 3) continue;  // alpha is checked on its own
    if (expected[i] != actual[i]) {
      const size_t pixel = i / 4;
      std::ostringstream text;
      text << kChannel[i % 4] << " of (" << pixel % W << ", " << pixel / W << "): expected "
           << int(expected[i]) << ", got " << int(actual[i]);
      return text.str();
    }
  }
  return "";
}

// Reads `size` bytes, or fewer at the end of the stream.
size_t ReadFully(int fd, uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t got = read(fd, data + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += size_t(got);
  }
  return done;
}

// Runs the replay tool on the script file with its frames on a pipe and
// compares each with the model's; "" when every frame matches.
std::string CompareWithModel(const std::string& scriptPath, const std::string& script) {
  ScratchDirectory scratch;
  const std::string errPath = scratch / "stderr";
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return "no pipe";
  const pid_t pid =
      StartProcess({SMIRREL_REPLAY, "--raw", "-", scriptPath}, {}, pipeFds[1], "", 0, errPath);
  close(pipeFds[1]);
  if (pid < 0) {
    close(pipeFds[0]);
    return "cannot start the replay tool";
  }
  ModelScript model(script);
  std::vector<uint8_t> frame(kFrameSize);
  std::string verdict;
  for (size_t number = 1; verdict.empty(); number++) {
    const std::vector<uint8_t>* expected = model.NextFrame();
    const size_t got = ReadFully(pipeFds[0], frame.data(), kFrameSize);
    if (expected == nullptr) {
      if (got != 0) verdict = "more frames than the model's " + std::to_string(number - 1);
      break;
    }
    if (got != kFrameSize) {
      verdict = "frame " + std::to_string(number) + " is missing";
      break;
    }
    const std::string difference = FirstDifference(*expected, frame.data());
    if (!difference.empty()) verdict = "frame " + std::to_string(number) + ": " + difference;
    // Drawn pixels are opaque; pixels never drawn keep the cleared 0.
    for (size_t i = 3; i < kFrameSize && verdict.empty(); i += 4)
      if (frame[i] != 0 && frame[i] != 255)
        verdict = "frame " + std::to_string(number) + ": alpha " + std::to_string(frame[i]);
  }
  close(pipeFds[0]);
  const int status = AwaitExit(pid);
  if (verdict.empty() && status != 0) verdict = "the replay tool failed";
  if (!verdict.empty()) verdict += "\n" + ReadWholeFile(errPath);
  return verdict;
}

struct ScriptCase {
  const char* name;
  std::string script;
  friend void PrintTo(const ScriptCase& c, std::ostream* out) { *out << c.name; }
};

// Many presses, so that some are bursts, at places that exercise the edges.
std::string ManyPresses() {
  std::ostringstream script;
  const int spots[][2] = {{160, 100}, {1, 1},     {318, 197}, {319, 100}, {0, 198},
                          {100, 0},   {200, 199}, {50, 150},  {300, 20},  {160, 198}};
  for (int i = 0; i < 40; i++) {
    const int* spot = spots[i % 10];
    script << "move " << spot[0] << " " << spot[1] << "\ndown " << spot[0] + 0.7 << " "
           << spot[1] + 0.2 << "\nframes " << 3 + i % 4 << "\nup\nframes 1\n";
  }
  return script.str();
}

const ScriptCase kCases[] = {
    {"idle", "frames 3\n"},
    {"press_and_hold", "move 100 60\ndown 100 60\nframes 40\nup\nframes 20\n"},
    {"stroke",
     "move 20 180\ndown 20 180\nframes 2\nmove 80.9 140.2\nframes 2\n"
     "move 150 90\nframes 3\nmove 300.5 30.5\nframes 3\nup 300 30\nframes 10\n"},
    {"many_presses", ManyPresses()},
    // Resting particles age out after 201 passes while the button stays down.
    {"long_hold", "move 160 100\ndown 160 100\nframes 230\n"},
    // Outside the window, far off, and on the edges of the plottable rows.
    {"far_off",
     "move -5 -5\ndown -1.5 200.7\nframes 5\nmove 1e10 -1e10\nframes 5\n"
     "move 319.99 0.5\nframes 5\nmove 320 100\nframes 5\nmove -40 300\nframes 5\n"
     "move 5 -300\nframes 40\nup\nframes 5\n"},
    {"no_frames_between", "move 10 10\ndown 10 10\nup\ndown 20 20\nframes 0\nframes 6\n" +
                              Repeat("up\ndown 30 30\n", 5) + "frames 8\n"},
};

class ReplayMatchesModel : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(ReplayMatchesModel, FrameByFrame) {
  const ScriptCase& c = GetParam();
  ScratchDirectory scratch;
  std::ofstream(scratch / "script.txt") << c.script;
  EXPECT_EQ(CompareWithModel(scratch / "script.txt", c.script), "");
}

INSTANTIATE_TEST_SUITE_P(Scripts, ReplayMatchesModel, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReplayMatchesModel, ScriptsInTheRepository) {
  for (const char* name : {"scripts/demo/burst.txt", "bench/busy.txt"}) {
    const std::string path = std::string(SMIRREL_SOURCE_DIR) + "/" + name;
    const std::string script = ReadWholeFile(path);
    ASSERT_FALSE(script.empty()) << path;
    EXPECT_EQ(CompareWithModel(path, script), "") << name;
  }
}

}  // namespace
