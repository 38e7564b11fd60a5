// Sessions recorded by the kit's recorder (SMIRREL_RECORD) and played back
// by the replay tool: the replay tool itself runs the program, so a
// recording of a replay must give the same frames again, and a recording
// whose events are moved by one frame must fail --verify. Also the replay
// tool's memory, whatever the script.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/run_process.h"
#include "support/text.h"

namespace {

// The closing report without its frame rate.
std::string WithoutRate(const std::string& report) {
  return std::regex_replace(report, std::regex("FPS:[0-9]+"), "FPS:");
}

// A session with what a user does: presses, a drag, quick presses (one in
// ten or so fires a burst), more events than one batch between two
// frames, a drag out of the window, and events after the last frame.
std::string Session() {
  std::string text = "move 10 10\nframes 2\ndown 60 150\nframes 5\n";
  for (int i = 0; i < 20; i++)
    text += "move " + std::to_string(60 + 4 * i) + " " + std::to_string(150 - 3 * i) +
            ".25\nframes 1\n";
  text += "up 140 90\nframes 3\n";
  for (int i = 0; i < 12; i++)
    text += "down " + std::to_string(100 + 7 * i) + " 80\nframes 2\nup\nframes 1\n";
  for (int i = 0; i < 700; i++) text += "move " + std::to_string(i % 300) + ".5 77\n";
  text += "down 200 100\nframes 4\nmove 200 250\nframes 3\nmove -40 -1e1\nframes 6\nup\n";
  text += "frames 70\nmove 5 6\n";
  return text;
}

class Recording : public ::testing::Test {
 protected:
  ProcessResult Replay(const std::vector<std::string>& args, const std::string& record = "") {
    std::vector<std::string> command = {"/usr/bin/env"};
    command.push_back(record.empty() ? "-u" : "SMIRREL_RECORD=" + record);
    if (record.empty()) command.push_back("SMIRREL_RECORD");
    command.push_back(SMIRREL_REPLAY);
    command.insert(command.end(), args.begin(), args.end());
    return RunProcess(command, fScratch.Path());
  }

  ScratchDirectory fScratch;
};

TEST_F(Recording, ARecordedSessionReplaysToTheSameFramesAndChecks) {
  ASSERT_TRUE(WriteWholeFile(fScratch / "session.txt", Session()));
  const ProcessResult live =
      Replay({"--raw", fScratch / "live.raw", fScratch / "session.txt"}, fScratch / "rec.txt");
  ASSERT_EQ(live.status, 0) << live.err;
  const std::string recording = ReadWholeFile(fScratch / "rec.txt");
  const std::vector<std::string> lines = Lines(recording);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("# A session of smirrel-replay, recorded on "
                                                    "[0-9]{4}-[0-9]{2}-[0-9]{2} "
                                                    "[0-9:]{8} UTC\\.")))
      << lines[0];
  EXPECT_EQ(lines.back(), "# closed");
  // Positions exactly as delivered, frames counted between events.
  EXPECT_NE(recording.find("move 68 144.25\nframes 1\n# shown "), std::string::npos);
  EXPECT_NE(recording.find("move -40 -10\n"), std::string::npos);
  EXPECT_NE(recording.find("frames 60\nframes 10\n# shown "), std::string::npos);

  const ProcessResult replayed =
      Replay({"--verify", "--raw", fScratch / "replayed.raw", fScratch / "rec.txt"});
  ASSERT_EQ(replayed.status, 0) << replayed.err;
  EXPECT_NE(replayed.err.find("frame checks passed"), std::string::npos) << replayed.err;
  EXPECT_EQ(ReadWholeFile(fScratch / "replayed.raw"), ReadWholeFile(fScratch / "live.raw"));
  EXPECT_EQ(WithoutRate(replayed.out), WithoutRate(live.out));
  // The summaries agree but for the time taken.
  const std::regex counts("[0-9]+ frames, [0-9]+ particles alive");
  std::smatch a, b;
  ASSERT_TRUE(std::regex_search(live.err, a, counts));
  ASSERT_TRUE(std::regex_search(replayed.err, b, counts));
  EXPECT_EQ(a.str(), b.str());
}

// One event one frame late: every press, in turn, is moved past the next
// frame (the frame count around it kept), and --verify must say where.
TEST_F(Recording, AnEventOneFrameLateFailsVerification) {
  ASSERT_TRUE(WriteWholeFile(fScratch / "session.txt", Session()));
  ASSERT_EQ(Replay({fScratch / "session.txt"}, fScratch / "rec.txt").status, 0);
  const std::vector<std::string> lines = Lines(ReadWholeFile(fScratch / "rec.txt"));
  int moved = 0;
  for (size_t i = 0; i < lines.size(); i++) {
    if (lines[i].rfind("down ", 0) != 0) continue;
    // The first frame count after the press gives up its first frame.
    size_t next = i + 1;
    while (next < lines.size() && lines[next].rfind("frames ", 0) != 0) next++;
    if (next == lines.size()) continue;
    std::vector<std::string> late = lines;
    const long count = std::stol(lines[next].substr(7));
    late[next] = "frames " + std::to_string(count - 1);
    late.insert(late.begin() + static_cast<long>(i), "frames 1");
    SCOPED_TRACE(lines[i]);
    ASSERT_TRUE(WriteWholeFile(fScratch / "late.txt", Join(late)));
    const ProcessResult r = Replay({"--verify", fScratch / "late.txt"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(std::regex_search(
        r.err, std::regex("late\\.txt:[0-9]+: after frame [0-9]+ the frame shown is not the one "
                          "recorded \\(hash [0-9a-f]{16}, recorded [0-9a-f]{16}\\)\n")))
        << r.err;
    moved++;
  }
  EXPECT_GT(moved, 10);
}

// A recording that ended before its first frame check (the program ended
// before any event, as recordings of older versions did) has nothing to
// verify: --verify replays it with a note and status 0 when the recording
// says it ended early, and refuses any other script without a check.
TEST_F(Recording, ARecordingThatEndedBeforeItsFirstCheckReplaysWithANote) {
  const std::string header = "# A session of smirrel, recorded on 2026-12-24 10:00:00 UTC.\n";
  const std::string note = "smirrel-replay: note: " + fScratch / "r.txt" +
                           " ended early, before its first frame check ('# shown' line): it was "
                           "replayed with nothing to verify\n";
  const std::string refused = "smirrel-replay: " + fScratch / "r.txt" +
                              " holds no frame checks ('# shown' lines) to verify\n";
  struct Case {
    const char* what;
    std::string text;
    int status;
    int frames;  // replayed, for a good run
  } const cases[] = {
      {"ended before its window closed",
       header + "frames 60\nframes 3\n# the program ended before its window closed\n", 0, 63},
      {"stopped by its output",
       header + "frames 60\n# recording stopped here: r.txt could not keep up\n", 0, 60},
      {"cut off", header + "frames 60\nframes 3", 0, 60},
      {"closed", header + "frames 60\n# closed\n", 2, 0},
      {"not a recording", "frames 60\n# the program ended before its window closed\n", 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteWholeFile(fScratch / "r.txt", c.text));
    const ProcessResult r = Replay({"--verify", "--raw", fScratch / "o.raw", fScratch / "r.txt"});
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 0) {
      EXPECT_NE(r.err.find(note), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("frame checks passed"), std::string::npos) << r.err;
      EXPECT_EQ(ReadWholeFile(fScratch / "o.raw").size(), size_t{320} * 200 * 4 * c.frames);
    } else {
      EXPECT_EQ(r.err, refused);
    }
    unlink((fScratch / "o.raw").c_str());
  }
}

// The frames between the last event and the close are checked too: the
// close writes the hash of the last frame shown. A recording whose frames
// after its last event are fewer or more than the replay's fails --verify
// at that check, whether they were counted in one line or flushed in many.
TEST_F(Recording, FramesAfterTheLastEventThatDifferFailVerification) {
  for (const int after : {40, 150}) {
    SCOPED_TRACE(std::to_string(after) + " frames after the last event");
    ASSERT_TRUE(WriteWholeFile(fScratch / "held.txt",
                               "move 150 100\ndown 150 100\nframes 5\nmove 160 105\nframes " +
                                   std::to_string(after) + "\n"));
    ASSERT_EQ(Replay({fScratch / "held.txt"}, fScratch / "rec.txt").status, 0);
    const std::vector<std::string> lines = Lines(ReadWholeFile(fScratch / "rec.txt"));
    ASSERT_GE(lines.size(), 3u);
    ASSERT_EQ(lines.back(), "# closed");
    ASSERT_EQ(lines[lines.size() - 2].rfind("# shown ", 0), 0u) << "the close's check";
    const size_t count = lines.size() - 3;
    ASSERT_EQ(lines[count].rfind("frames ", 0), 0u);
    const long last = std::stol(lines[count].substr(7));
    const ProcessResult same = Replay({"--verify", fScratch / "rec.txt"});
    ASSERT_EQ(same.status, 0) << same.err;

    // (what is changed, the frames written in its place; none: the line goes)
    const std::vector<std::pair<const char*, std::vector<std::string>>> changes = {
        {"one frame fewer", {"frames " + std::to_string(last - 1)}},
        {"one frame more", {"frames " + std::to_string(last + 1)}},
        {"the last count left out", {}},
    };
    for (const auto& [change, written] : changes) {
      SCOPED_TRACE(change);
      std::vector<std::string> changed(lines.begin(), lines.begin() + static_cast<long>(count));
      changed.insert(changed.end(), written.begin(), written.end());
      changed.insert(changed.end(), lines.end() - 2, lines.end());
      ASSERT_TRUE(WriteWholeFile(fScratch / "changed.txt", Join(changed)));
      const ProcessResult r = Replay({"--verify", fScratch / "changed.txt"});
      EXPECT_EQ(r.status, 3) << r.err;
      // At the close's check, the line before "# closed".
      EXPECT_NE(r.err.find("changed.txt:" + std::to_string(changed.size() - 1) + ": after frame "),
                std::string::npos)
          << r.err;
    }
  }
}

TEST_F(Recording, AnUnwritableRecordingStopsTheProgramBeforeItsWindow) {
  ASSERT_TRUE(WriteWholeFile(fScratch / "s.txt", "frames 3\n"));
  for (const std::string& path : {fScratch / "missing/rec.txt", fScratch.Path()}) {
    SCOPED_TRACE(path);
    const ProcessResult r = Replay({"--raw", fScratch / "out.raw", fScratch / "s.txt"}, path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "") << "the program ran";
    EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
    EXPECT_EQ(r.err.rfind("smirrel-replay: cannot record the session to " + path + ": ", 0), 0u)
        << r.err;
  }
}

// Peak memory of a run of the replay tool, in kilobytes.
long PeakKilobytes(const std::vector<std::string>& args, const std::string& input) {
  // The address sanitizer holds freed memory back for a while (its
  // quarantine), which would count as the run's; a build without it is not
  // told anything. env(1) runs the tool in its own process, so the peak is
  // the tool's.
  const char* asan = getenv("ASAN_OPTIONS");
  std::vector<std::string> command = {
      "/usr/bin/env",
      "ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":quarantine_size_mb=0"};
  command.insert(command.end(), args.begin(), args.end());
  ProcessSetup setup;
  setup.stdinPath = input;
  const pid_t pid = StartProcess(command, setup, -1, "/dev/null", O_WRONLY, "/dev/null");
  if (pid < 0) return -1;
  int status = 0;
  struct rusage usage {};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status)) return -1;
  return usage.ru_maxrss;
}

// A script's size says nothing about the memory a run takes: neither a
// million events before one frame (from a pipe, kept in a temporary file
// for the second reading) nor one line of 64 MB.
TEST_F(Recording, MemoryDoesNotGrowWithTheScript) {
  ASSERT_TRUE(WriteWholeFile(fScratch / "small.txt", "down 1 1\nframes 2\nup\n"));
  {
    std::ofstream out(fScratch / "ups.txt");
    for (int i = 0; i < 1'000'000; i++) out << "up\n";
    out << "frames 2\n";
    std::ofstream line(fScratch / "line.txt");
    line << "frames 1";
    const std::string chunk = Repeat(" 1", 1 << 19);
    for (int i = 0; i < 32; i++) line << chunk;
    line << "\n";
  }
  const long small = PeakKilobytes({SMIRREL_REPLAY, "-"}, fScratch / "small.txt");
  const long ups = PeakKilobytes({SMIRREL_REPLAY, "-"}, fScratch / "ups.txt");
  const long line = PeakKilobytes({SMIRREL_REPLAY, fScratch / "line.txt"}, fScratch / "small.txt");
  ASSERT_GT(small, 0);
  EXPECT_LT(ups - small, 16 * 1024) << "a million events: " << ups << " KB against " << small;
  EXPECT_LT(line - small, 16 * 1024) << "a 64 MB line: " << line << " KB against " << small;
}

// Events are streamed into the window a batch at a time; however many come
// before a frame, the window handles them all before it, as the recorder,
// which sees what the window dispatches, bears out.
TEST_F(Recording, ManyEventsBeforeAFrameAreAllHandledBeforeIt) {
  std::string script = "move 1 1\n";
  for (int i = 0; i < 1000; i++)
    script += "down " + std::to_string(i % 320) + " " + std::to_string(i % 200) + "\nup\n";
  ASSERT_TRUE(WriteWholeFile(fScratch / "many.txt", script + "frames 3\n"));
  ASSERT_EQ(Replay({fScratch / "many.txt"}, fScratch / "rec.txt").status, 0);
  std::vector<std::string> commands;
  for (const std::string& line : Lines(ReadWholeFile(fScratch / "rec.txt")))
    if (line[0] != '#') commands.push_back(line.substr(0, line.find(' ')));
  ASSERT_EQ(commands.size(), 2002u);
  EXPECT_EQ(std::count(commands.begin(), commands.end() - 1, "frames"), 0);
  EXPECT_EQ(commands.back(), "frames");
}

// A recording cut anywhere (the program killed, the disk full) replays and
// verifies up to its last whole line; a cut line is said once and left
// out, so "frames 60" cut to "frames 6" replays no frame of it. Every cut
// through a stretch of lines of each kind: a count, a check and an event.
TEST_F(Recording, ACutRecordingVerifiesUpToItsLastWholeLine) {
  ASSERT_TRUE(WriteWholeFile(fScratch / "session.txt", Session()));
  ASSERT_EQ(Replay({fScratch / "session.txt"}, fScratch / "rec.txt").status, 0);
  const std::string recording = ReadWholeFile(fScratch / "rec.txt");
  const size_t from = recording.find("\nframes 60\n");
  ASSERT_NE(from, std::string::npos);
  const size_t to =
      recording.find('\n', recording.find("\nmove ", recording.find("\n# shown ", from) + 1) + 1);
  ASSERT_NE(to, std::string::npos);
  for (size_t cut = from; cut <= to + 1; cut++) {
    const std::string text = recording.substr(0, cut);
    SCOPED_TRACE(text.substr(text.rfind('\n', cut - 2) + 1));
    ASSERT_TRUE(WriteWholeFile(fScratch / "cut.txt", text));
    const ProcessResult r = Replay({"--verify", fScratch / "cut.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("frame checks passed"), std::string::npos) << r.err;
    int64_t frames = 0;
    for (const std::string& line : Lines(text.substr(0, text.rfind('\n') + 1)))
      if (line.rfind("frames ", 0) == 0) frames += std::stoll(line.substr(7));
    EXPECT_NE(r.err.find("smirrel-replay: " + std::to_string(frames) + " frames,"),
              std::string::npos)
        << r.err;
    const bool cutLine = text.back() != '\n';
    const size_t notice = r.err.find("last line is cut off");
    EXPECT_EQ(notice != std::string::npos, cutLine) << r.err;
    if (cutLine) {
      EXPECT_EQ(r.err.find("last line is cut off", notice + 1), std::string::npos) << r.err;
    }
  }
}

}  // namespace
