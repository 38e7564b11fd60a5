// The replay tool opens FFmpeg's libraries only for a clip: it starts
// without them, and where they are missing (a build of the tool that looks
// for them in an empty folder) it does everything else as before and
// refuses a clip naming the library.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/run_process.h"

namespace {

namespace fs = std::filesystem;

const char kScript[] =
    "move 30 40\n"
    "down 160 100\n"
    "frames 6\n"
    "move 200 120\n"
    "frames 5\n"
    "up\n"
    "frames 3\n";

bool Contains(const std::string& text, const std::string& piece) {
  return text.find(piece) != std::string::npos;
}

class ReplayWithoutFfmpeg : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(fScratch.Path().empty());
    std::ofstream(fScratch / "script.txt") << kScript;
  }

  // Runs `tool` in its own folder under the scratch directory.
  ProcessResult Run(const std::string& tool, const std::string& folder,
                    std::vector<std::string> args) {
    fs::create_directories(fScratch / folder);
    args.insert(args.begin(), tool);
    return RunProcess(args, fScratch.Path(), {"/dev/null", fScratch / folder, ""});
  }

  fs::path Root() const { return fScratch.Path(); }

  ScratchDirectory fScratch;
};

TEST_F(ReplayWithoutFfmpeg, TheToolStartsWithNoneOfFfmpegsLibraries) {
  // The dynamic linker lists what the tool starts with instead of running it.
  ASSERT_EQ(setenv("LD_TRACE_LOADED_OBJECTS", "1", 1), 0);
  const ProcessResult listed = RunProcess({SMIRREL_REPLAY}, fScratch.Path());
  unsetenv("LD_TRACE_LOADED_OBJECTS");
  ASSERT_EQ(listed.status, 0) << listed.err;
  ASSERT_TRUE(Contains(listed.out, "libc.so")) << listed.out;
  for (const char* library : {"libavcodec", "libavformat", "libavutil", "libswscale"})
    EXPECT_FALSE(Contains(listed.out, library)) << library << " in\n" << listed.out;
}

TEST_F(ReplayWithoutFfmpeg, EverythingButClipsGivesTheSameOutputs) {
  const std::vector<std::string> outputs = {"--raw",        "frames.raw", "--png",   "last.png",
                                            "--frames-png", "pngs",       "--every", "4",
                                            "../script.txt"};
  const ProcessResult with = Run(SMIRREL_REPLAY, "with", outputs);
  const ProcessResult without = Run(SMIRREL_REPLAY_WITHOUT_FFMPEG, "without", outputs);
  ASSERT_EQ(with.status, 0) << with.err;
  ASSERT_EQ(without.status, 0) << without.err;
  // The closing report, but for its first line: the frame rate.
  const auto afterRate = [](const std::string& text) { return text.substr(text.find('\n')); };
  EXPECT_EQ(afterRate(without.out), afterRate(with.out));
  for (const char* file :
       {"frames.raw", "last.png", "pngs/frame-000004.png", "pngs/frame-000012.png"}) {
    const std::string expected = ReadWholeFile(Root() / "with" / file);
    EXPECT_FALSE(expected.empty()) << file;
    EXPECT_EQ(ReadWholeFile(Root() / "without" / file), expected) << file;
  }
  EXPECT_EQ(TreeOf(fScratch / "without"), TreeOf(fScratch / "with"));
}

TEST_F(ReplayWithoutFfmpeg, FrameChecksAndAPlainReplayStillRun) {
  std::ofstream(fScratch / "checked.txt") << kScript << "# shown 0123456789abcdef\n";
  const ProcessResult verify =
      Run(SMIRREL_REPLAY_WITHOUT_FFMPEG, "verify", {"--verify", "../checked.txt"});
  EXPECT_EQ(verify.status, 3) << verify.err;
  EXPECT_TRUE(Contains(verify.err, "checked.txt:8: after frame 14")) << verify.err;

  const ProcessResult plain = Run(SMIRREL_REPLAY_WITHOUT_FFMPEG, "plain", {"../script.txt"});
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_TRUE(Contains(plain.err, "smirrel-replay: 14 frames,")) << plain.err;
  EXPECT_FALSE(plain.out.empty());
}

TEST_F(ReplayWithoutFfmpeg, AClipNamesTheMissingLibraryAndWritesNothing) {
  for (const char* clip : {"clip.mp4", "clip.webm", "clip.gif"}) {
    const std::string folder = std::string("clip-") + (clip + 5);
    const ProcessResult run =
        Run(SMIRREL_REPLAY_WITHOUT_FFMPEG, folder, {"--video", clip, "../script.txt"});
    EXPECT_EQ(run.status, 2) << clip;
    // The first library missing is the one the others need.
    EXPECT_TRUE(Contains(run.err, "smirrel-replay: clips need FFmpeg's library libavutil.so."))
        << clip << ": " << run.err;
    EXPECT_TRUE(Contains(run.err, "cannot be loaded")) << run.err;
    EXPECT_TRUE(TreeOf(fScratch / folder).empty()) << clip;
  }
}

}  // namespace
