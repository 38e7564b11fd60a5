// The replay tool's command line: each bad option refused with its
// message, and what good ones ask for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommandLine.h"

namespace {

using replay::CommandLine;
using replay::ParseCommandLine;

// Passed to every parse as the site to use when no --site is given; it must then come back
// unchanged in line.site.
constexpr char kSite[] = "https://example.org/play/";

TEST(CommandLine, BadOptionsAreRefusedWithAMessage) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The bound is nine digits, so the ten-digit 1234567890 gets the same message as 0, -3, 2x and a
  // value left out.
  const std::string every = "--every needs a whole number from 1 to 999999999";
  // The message depends on the option alone and not on the text typed, so a missing value and a
  // malformed one read the same.
  auto point = [](const std::string& option) {
    return option + " needs a point of the session: frames (150) or seconds (2.5s)";
  };
  // Most rows hold one fault and are otherwise complete, script included, so that no other message
  // can come first. In the row "--from s s" the first s is the bad value and the second the
  // script. File names are compared as paths and not as text: o.mp4 clashes with ./o.mp4, and r
  // with r/, and the message quotes the later spelling. A GIF at 60 fps is inside the general 1 to
  // 240 but over the format's own limit of 50.
  const Case cases[] = {
      {{"--bogus", "s"}, "unknown option '--bogus'"},
      {{"-x", "s"}, "unknown option '-x'"},
      {{"s", "--raw"}, "--raw needs a file name"},
      {{"--raw", "", "s"}, "--raw needs a file name"},
      {{"s", "--png"}, "--png needs a file name"},
      {{"--png", "-", "s"}, "--png needs a file name"},
      {{"s", "--frames-png"}, "--frames-png needs a directory"},
      {{"s", "--every"}, every},
      {{"--frames-png", "f", "--every", "0", "s"}, every},
      {{"--frames-png", "f", "--every", "-3", "s"}, every},
      {{"--frames-png", "f", "--every", "2x", "s"}, every},
      {{"--frames-png", "f", "--every", "1234567890", "s"}, every},
      {{"--every", "3", "s"}, "--every goes with --frames-png or --video"},
      {{"--every", "3", "--raw", "r", "s"}, "--every goes with --frames-png or --video"},
      {{"--answer", "bad", "s"}, "--answer takes 'nice' or 'other'"},
      {{"--answer", "Nice!", "s"}, "--answer takes 'nice' or 'other'"},
      {{"s", "--answer"}, "--answer takes 'nice' or 'other'"},
      {{"--answer", "nice", "--answer", "other", "s"}, "--answer given twice"},
      {{"--png", "a.png", "--png", "b.png", "s"}, "--png given twice"},
      {{"--video", "clip.avi", "s"},
       "cannot tell the clip's format from 'clip.avi': name it .mp4, .webm or .gif"},
      {{"--video", "clip", "s"},
       "cannot tell the clip's format from 'clip': name it .mp4, .webm or .gif"},
      {{"--video", "-", "s"}, "--video needs a file name"},
      {{"s", "--video"}, "--video needs a file name"},
      {{"--video", "c.mp4", "--fps", "0", "s"}, "--fps needs a whole number from 1 to 240"},
      {{"--video", "c.mp4", "--fps", "241", "s"}, "--fps needs a whole number from 1 to 240"},
      {{"--video", "c.mp4", "--fps", "29.97", "s"}, "--fps needs a whole number from 1 to 240"},
      {{"--video", "c.gif", "--fps", "60", "s"},
       "a GIF plays at 50 frames per second at most (--fps)"},
      {{"--video", "c.mp4", "--scale", "0", "s"}, "--scale needs a whole number from 1 to 8"},
      {{"--video", "c.webm", "--scale", "9", "s"}, "--scale needs a whole number from 1 to 8"},
      {{"--fps", "30", "s"}, "--fps goes with --video"},
      {{"--scale", "2", "--png", "p.png", "s"}, "--scale goes with --video"},
      {{"--raw", "o", "--png", "o", "s"}, "--raw and --png name the same file ('o')"},
      {{"--png", "o.mp4", "--video", "./o.mp4", "s"},
       "--png and --video name the same file ('./o.mp4')"},
      {{"--raw", "r", "--frames-png", "r/", "s"},
       "--raw and --frames-png name the same file ('r/')"},
      {{"--raw", "r", "--from", "2.5", "s"}, point("--from")},
      {{"--raw", "r", "--to", "-3", "s"}, point("--to")},
      {{"--raw", "r", "--to", "1.s", "s"}, point("--to")},
      {{"--raw", "r", "--to", "1.1234567s", "s"}, point("--to")},
      {{"--raw", "r", "--from", "s", "s"}, point("--from")},
      {{"--raw", "r", "--from", "1m", "s"}, point("--from")},
      {{"s", "--to"}, point("--to")},
      {{"--from", "1", "s"}, "--from goes with --raw, --png, --frames-png or --video"},
      {{"--to", "2s", "--answer", "nice", "s"},
       "--to goes with --raw, --png, --frames-png or --video"},
      {{"s", "t"}, "more than one script given ('s' and 't')"},
      {{"s", "-"}, "more than one script given ('s' and '-')"},
      {{}, "no script given"},
      {{"--raw", "r", "--png", "p"}, "no script given"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // Parsing fills this object, so each case gets a new one and nothing set by one row can reach
    // the next.
    CommandLine line;
    // The result is an optional, and an empty one never equals a string, so a bad line that is
    // accepted fails here too.
    EXPECT_EQ(ParseCommandLine(c.args, kSite, line), c.message);
  }
}

TEST(CommandLine, GoodOptionsSayWhatToDo) {
  struct Case {
    std::vector<std::string> args;
    CommandLine::Action action;
  };
  // --help wins even with an unknown option after it. A lone "-" counts as a script, not as an
  // option.
  const Case cases[] = {
      {{"s"}, CommandLine::Action::Replay},
      {{"-"}, CommandLine::Action::Replay},
      {{"--help", "--bogus"}, CommandLine::Action::Help},
      {{"-h"}, CommandLine::Action::Help},
      {{"--version"}, CommandLine::Action::Version},
      {{"--link", "s"}, CommandLine::Action::PrintLink},
      {{"--link", "--site", "http://localhost:8080/", "#abc"}, CommandLine::Action::PrintLink},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    CommandLine line;
    // A refused line has no action worth comparing, so the test stops here.
    ASSERT_EQ(ParseCommandLine(c.args, kSite, line), std::nullopt);
    EXPECT_EQ(line.action, c.action);
  }

  CommandLine line;
  // "-" is a valid name for --raw, though --png and --video refuse it. "+05" checks that a sign
  // and a leading zero still give decimal 5.
  ASSERT_EQ(ParseCommandLine({"--raw", "-", "--frames-png", "f", "--every", "+05", "--from", "2.5s",
                              "--to", "300", "--answer", "other", "--verify", "--quiet", "s"},
                             kSite, line),
            std::nullopt);
  EXPECT_EQ(line.options.rawPath, "-");
  EXPECT_EQ(line.options.framesDirectory, "f");
  EXPECT_EQ(line.options.every, 5);
  // Seconds become frames at 60 a second: 2.5 x 60 = 150. The bare 300 given to --to is already in
  // frames.
  EXPECT_EQ(line.options.from, 150);
  EXPECT_EQ(line.options.to, 300);
  // The text is kept as typed because range errors quote it, as in "--from 1s is past the end".
  EXPECT_EQ(line.fromText, "2.5s");
  EXPECT_FALSE(line.options.answerNice);
  EXPECT_TRUE(line.verify);
  EXPECT_TRUE(line.quiet);
  EXPECT_EQ(line.site, kSite);
  EXPECT_EQ(line.scriptPath, "s");
}

// A clip keeps the session's pace (60 frames a second) unless told
// otherwise; given one of --fps and --every, the other keeps it or comes
// nearest.
TEST(CommandLine, AClipKeepsTheSessionsPace) {
  struct Case {
    std::vector<std::string> args;
    int fps;
    int64_t clipEvery;
  };
  // The missing one of the pair is 60 divided by the given one, rounded, and at least 1: 60 / 24 =
  // 2.5 gives 3, 60 / 240 gives 1, 60 / 7 = 8.57 gives 9, 60 / 1000 gives 1. A GIF taking every
  // frame would need 60 and is held to 50. When both are given, neither is adjusted.
  const Case cases[] = {
      {{"--video", "c.mp4"}, 60, 1},
      {{"--video", "c.webm"}, 60, 1},
      {{"--video", "c.gif"}, 30, 2},
      {{"--video", "c.mp4", "--fps", "24"}, 24, 3},
      {{"--video", "c.mp4", "--fps", "240"}, 240, 1},
      {{"--video", "c.gif", "--fps", "50"}, 50, 1},
      {{"--video", "c.mp4", "--every", "4"}, 15, 4},
      {{"--video", "c.mp4", "--every", "7"}, 9, 7},
      {{"--video", "c.mp4", "--every", "1000"}, 1, 1000},
      {{"--video", "c.gif", "--every", "1"}, 50, 1},
      {{"--video", "c.mp4", "--fps", "10", "--every", "2"}, 10, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args = c.args;
    // The rows list pace options only; without a script the parse would end in "no script given".
    args.push_back("s");
    CommandLine line;
    ASSERT_EQ(ParseCommandLine(args, kSite, line), std::nullopt);
    EXPECT_EQ(line.options.fps, c.fps);
    EXPECT_EQ(line.options.clipEvery, c.clipEvery);
  }
}

// The range against a session of 7 frames: the frames it leaves, or the
// message when it is not inside the session.
TEST(CommandLine, TheRangeIsInsideTheSession) {
  struct Case {
    std::vector<std::string> range;
    int64_t from, to;
    std::string message;
  };
  // 7 frames / 60 = 0.1167 s, shown as 0.12.
  const std::string end = "the end of s (7 frames, 0.12 s)";
  // The end is exclusive for --from and inclusive for --to: with 7 frames, --to 7 is the whole
  // session while --from 7 would leave nothing. In seconds, 0.05s is frame 3, 0.1s is frame 6 and
  // 0.2s is frame 12, past the end.
  const Case cases[] = {
      {{}, 0, 7, ""},
      {{"--from", "2"}, 2, 7, ""},
      {{"--to", "5"}, 0, 5, ""},
      {{"--from", "0.05s", "--to", "0.1s"}, 3, 6, ""},
      {{"--from", "0", "--to", "7"}, 0, 7, ""},
      {{"--to", "8"}, 0, 0, "--to 8 is past " + end},
      {{"--to", "0.2s"}, 0, 0, "--to 0.2s is past " + end},
      {{"--from", "1s"}, 0, 0, "--from 1s is past " + end},
      {{"--from", "7"}, 0, 0, "--from 7 is not before " + end},
      {{"--from", "5", "--to", "5"}, 0, 0, "--from 5 is not before --to 5"},
      {{"--from", "0.1s", "--to", "3"}, 0, 0, "--from 0.1s is not before --to 3"},
      {{"--to", "0"}, 0, 0, "--to 0 is not after the start of s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.range));
    // --from and --to are refused without an output to apply them to, so every row gets --raw.
    std::vector<std::string> args = {"--raw", "r"};
    args.insert(args.end(), c.range.begin(), c.range.end());
    args.push_back("s");
    CommandLine line;
    ASSERT_EQ(ParseCommandLine(args, kSite, line), std::nullopt);
    // The parse cannot know the session's length, so the range is checked in this second step,
    // which also writes the resolved range back into line: with no --to, options.to becomes 7.
    const std::optional<std::string> error = replay::CheckRange(line, "s", 7);
    EXPECT_EQ(error.value_or(""), c.message);
    // Rows that expect a message carry 0, 0 as their range, which is not compared.
    if (error) continue;
    EXPECT_EQ(line.options.from, c.from);
    EXPECT_EQ(line.options.to, c.to);
  }
}

}  // namespace
