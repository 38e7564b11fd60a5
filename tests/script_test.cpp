// Tests of ParseScript: the steps of good scripts and the exact message for
// each kind of bad line.
#include "Script.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

namespace {

using replay::ParseResult;
using replay::ParseScript;
using replay::Step;

ParseResult Parse(const std::string& text, const std::string& name = "s.txt") {
  std::istringstream in(text);
  return ParseScript(in, name);
}

// "move X Y @LINE", "up @LINE", "frames N @LINE"; %.9g gives a float back
// exactly, so a wrong value or a lost sign shows.
std::string Describe(const Step& step) {
  char text[128];
  switch (step.kind) {
    case Step::Kind::Move:
      std::snprintf(text, sizeof text, "move %.9g %.9g @%d", step.x, step.y, step.line);
      break;
    case Step::Kind::Down:
      std::snprintf(text, sizeof text, "down %.9g %.9g @%d", step.x, step.y, step.line);
      break;
    case Step::Kind::Up:
      if (step.hasPoint)
        std::snprintf(text, sizeof text, "up %.9g %.9g @%d", step.x, step.y, step.line);
      else
        std::snprintf(text, sizeof text, "up @%d", step.line);
      break;
    case Step::Kind::Frames:
      std::snprintf(text, sizeof text, "frames %lld @%d", static_cast<long long>(step.frames),
                    step.line);
      break;
  }
  return text;
}

std::vector<std::string> Describe(const std::vector<Step>& steps) {
  std::vector<std::string> out;
  for (const Step& step : steps) out.push_back(Describe(step));
  return out;
}

std::string Repeat(const std::string& line, int times) {
  std::string out;
  for (int i = 0; i < times; i++) out += line;
  return out;
}

struct GoodScript {
  const char* what;
  std::string text;
  std::vector<std::string> steps;
  int64_t totalFrames;
};

TEST(ParseScript, GoodScriptsGiveTheirSteps) {
  const GoodScript cases[] = {
      {"empty", "", {}, 0},
      {"only comments and blank lines", "# a\n\n   \n\t\n#\n", {}, 0},
      {"comments and blank lines around commands",
       "# header\n\n   \nmove 1 2 # the start\n#only\ndown 3 4\n",
       {"move 1 2 @4", "down 3 4 @6"},
       0},
      {"a comment right after a token", "frames 2#two\nup#no point\n",
       {"frames 2 @1", "up @2"},
       2},
      {"tabs and runs of blanks", "\tdown\t3 \t 4\t\n  up  \t\n",
       {"down 3 4 @1", "up @2"},
       0},
      {"CRLF line ends", "move 1 2\r\nup\r\n# c\r\nframes 3\r\n",
       {"move 1 2 @1", "up @2", "frames 3 @4"},
       3},
      {"up with and without a point", "up\nup 5 -6\n", {"up @1", "up 5 -6 @2"}, 0},
      {"frames 0, leading zeros and a plus sign", "frames 0\nframes 007\nframes +5\n",
       {"frames 0 @1", "frames 7 @2", "frames 5 @3"},
       12},
      {"signs and exponents", "move -1.5 +2\ndown .5 1e2\nup 1E-1 -2.5e+1\nmove 1. -0\n",
       {"move -1.5 2 @1", "down 0.5 100 @2", "up 0.100000001 -25 @3", "move 1 -0 @4"},
       0},
      {"the ends of the float range",
       "move 3.4028234663852886e38 -3.4028234663852886e38\n",
       {"move 3.40282347e+38 -3.40282347e+38 @1"},
       0},
      {"no line feed at the end", "frames 4", {"frames 4 @1"}, 4},
      {"the largest count, and the largest total",
       Repeat("frames 10000000\n", 10),
       {"frames 10000000 @1", "frames 10000000 @2", "frames 10000000 @3", "frames 10000000 @4",
        "frames 10000000 @5", "frames 10000000 @6", "frames 10000000 @7", "frames 10000000 @8",
        "frames 10000000 @9", "frames 10000000 @10"},
       100'000'000},
  };
  for (const GoodScript& c : cases) {
    SCOPED_TRACE(c.what);
    const ParseResult result = Parse(c.text);
    EXPECT_FALSE(result.error.has_value()) << *result.error;
    EXPECT_EQ(Describe(result.steps), c.steps);
    EXPECT_EQ(result.totalFrames, c.totalFrames);
  }
}

// A value that rounds to the largest float fits a float, as the shortest
// text that gives FLT_MAX back ("3.4028235e+38") shows.
TEST(ParseScript, ACoordinateThatRoundsToTheLargestFloatIsKept) {
  const ParseResult result = Parse("move 3.4028235e38 -3.4028235e38\n");
  ASSERT_FALSE(result.error.has_value()) << *result.error;
  ASSERT_EQ(result.steps.size(), 1u);
  EXPECT_EQ(result.steps[0].x, FLT_MAX);
  EXPECT_EQ(result.steps[0].y, -FLT_MAX);
}

struct BadScript {
  std::string text;
  std::string message;
};

TEST(ParseScript, BadLinesAreReportedWithNameLineAndReason) {
  const std::string tooMany = Repeat("frames 10000000\n", 10) + "frames 1\n";
  const BadScript cases[] = {
      // Commands and their arguments.
      {"jump 1 2\n", "s.txt:1: unknown command 'jump' (expected move, down, up or frames)"},
      {"Move 1 2\n", "s.txt:1: unknown command 'Move' (expected move, down, up or frames)"},
      {"move\n", "s.txt:1: missing argument: 'move' takes X Y"},
      {"move 1\n", "s.txt:1: missing argument: 'move' takes X Y"},
      {"down 1\n", "s.txt:1: missing argument: 'down' takes X Y"},
      {"up 1\n", "s.txt:1: missing argument: 'up' takes no arguments or X Y"},
      {"frames\n", "s.txt:1: missing argument: 'frames' takes N"},
      {"move 1 2 3\n", "s.txt:1: extra argument '3': 'move' takes X Y"},
      {"down 1 2 x y\n", "s.txt:1: extra argument 'x': 'down' takes X Y"},
      {"up 1 2 3\n", "s.txt:1: extra argument '3': 'up' takes no arguments or X Y"},
      {"frames 1 2\n", "s.txt:1: extra argument '2': 'frames' takes N"},
      // Coordinates.
      {"move x 2\n", "s.txt:1: 'x' is not a finite decimal number"},
      {"down 1 2x\n", "s.txt:1: '2x' is not a finite decimal number"},
      {"up 1 y\n", "s.txt:1: 'y' is not a finite decimal number"},
      {"move . 0\n", "s.txt:1: '.' is not a finite decimal number"},
      {"move - 0\n", "s.txt:1: '-' is not a finite decimal number"},
      {"move 1e 0\n", "s.txt:1: '1e' is not a finite decimal number"},
      {"move 1,5 0\n", "s.txt:1: '1,5' is not a finite decimal number"},
      {"move inf 0\n", "s.txt:1: 'inf' is not a finite decimal number"},
      {"move -inf 0\n", "s.txt:1: '-inf' is not a finite decimal number"},
      {"move 0 nan\n", "s.txt:1: 'nan' is not a finite decimal number"},
      {"move 0 infinity\n", "s.txt:1: 'infinity' is not a finite decimal number"},
      {"move 0x10 0\n", "s.txt:1: '0x10' is not a finite decimal number"},
      {"move 0 1e999\n", "s.txt:1: '1e999' is out of range for a coordinate"},
      {"move 1e39 0\n", "s.txt:1: '1e39' is out of range for a coordinate"},
      {"move -1e39 0\n", "s.txt:1: '-1e39' is out of range for a coordinate"},
      {"move 3.4028236e38 0\n", "s.txt:1: '3.4028236e38' is out of range for a coordinate"},
      // Frame counts.
      {"frames -1\n", "s.txt:1: frame count '-1' is negative"},
      {"frames -2.5\n", "s.txt:1: frame count '-2.5' is negative"},
      {"frames 1.5\n", "s.txt:1: frame count '1.5' is not a whole number"},
      {"frames 1e3\n", "s.txt:1: frame count '1e3' is not a whole number"},
      {"frames 2.\n", "s.txt:1: frame count '2.' is not a whole number"},
      {"frames ten\n", "s.txt:1: frame count 'ten' is not a number"},
      {"frames +\n", "s.txt:1: frame count '+' is not a number"},
      {"frames 0x10\n", "s.txt:1: frame count '0x10' is not a number"},
      {"frames 10000001\n", "s.txt:1: frame count '10000001' is too large (at most 10000000)"},
      {"frames 99999999999999999999999\n",
       "s.txt:1: frame count '99999999999999999999999' is too large (at most 10000000)"},
      {tooMany, "s.txt:11: the script asks for more than 100000000 frames in all"},
      // The line number counts every line, comments and blank ones too.
      {"# c\n\nmove 1 2\n   # c\n\t\njump\nmove 1 2\n",
       "s.txt:6: unknown command 'jump' (expected move, down, up or frames)"},
      {"# c\r\n\r\nframes 1\r\nframes x\r\n", "s.txt:4: frame count 'x' is not a number"},
      {std::string("frames 1\nmove 1\0 2\n", 19), "s.txt:2: the line holds a NUL byte"},
  };
  for (const BadScript& c : cases) {
    SCOPED_TRACE(c.text);
    const ParseResult result = Parse(c.text);
    ASSERT_TRUE(result.error.has_value()) << "steps: " << ::testing::PrintToString(
                                                              Describe(result.steps));
    EXPECT_EQ(*result.error, c.message);
  }
}

TEST(ParseScript, MessagesNameTheScriptAsGiven) {
  const ParseResult result = Parse("frames 1\nfly\n", "<stdin>");
  ASSERT_TRUE(result.error.has_value());
  EXPECT_EQ(*result.error, "<stdin>:2: unknown command 'fly' (expected move, down, up or frames)");
}

// A stream that gives its text, then fails as reading a directory does.
class FailingBuffer : public std::streambuf {
 public:
  explicit FailingBuffer(std::string text) : fText(std::move(text)) {
    setg(fText.data(), fText.data(), fText.data() + fText.size());
  }

 protected:
  int_type underflow() override { throw std::runtime_error("read error"); }

 private:
  std::string fText;
};

TEST(ParseScript, AReadErrorIsNotTakenForTheEnd) {
  FailingBuffer buffer("frames 1\nmove 1 2\n");
  std::istream in(&buffer);
  const ParseResult result = ParseScript(in, "s.txt");
  ASSERT_TRUE(result.error.has_value());
  EXPECT_EQ(*result.error, "s.txt: cannot read the script");
}

}  // namespace
