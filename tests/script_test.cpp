// Tests of the script reader: the steps of good scripts, the exact message
// for each kind of bad line, and what it makes of hostile input.
#include "Script.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ScriptSource.h"
#include "SessionLink.h"
#include "WholeNumber.h"
#include "support/files.h"
#include "support/text.h"

namespace {

using session::Excerpt;
using session::FrameChecks;
using session::ScriptReader;
using session::ScriptSource;
using session::Step;

// What one reading leaves. The steps read before a bad line stay in it beside the error, and an
// empty error is what marks a good script.
struct ParseResult {
  std::vector<Step> steps;
  int64_t totalFrames = 0;
  std::optional<std::string> error;
};

// Next returns false both at the end of the script and at a failure, so Error is asked after the
// loop to tell the two apart. TotalFrames too is taken once the loop has ended. The reader comes
// by reference, so that a caller can still ask it for more afterwards, such as its Notice.
ParseResult ReadAll(ScriptReader& reader) {
  ParseResult result;
  for (Step step; reader.Next(step);) result.steps.push_back(step);
  result.totalFrames = reader.TotalFrames();
  result.error = reader.Error();
  return result;
}

ParseResult Parse(const std::string& text, const std::string& name = "s.txt", bool checks = false) {
  // fmemopen takes a buffer that is not const and reads straight from it, so the copy has to live
  // until the stream is closed. Its size is passed as well, which lets a NUL byte inside the text
  // through instead of ending it.
  std::string copy = text;
  // (fmemopen refuses an empty buffer in some C libraries.)
  FILE* in =
      copy.empty() ? std::fopen("/dev/null", "rb") : fmemopen(copy.data(), copy.size(), "rb");
  // The reader only borrows the stream. The steps and the error are copied into the result before
  // the stream is closed below.
  ScriptReader reader(in, name, checks);
  ParseResult result = ReadAll(reader);
  std::fclose(in);
  return result;
}

// The cast makes the argument match %lld whatever integer type the line number has.
long long Line(const Step& step) { return static_cast<long long>(step.line); }

// "move X Y @LINE", "up @LINE", "frames N @LINE"; %.9g gives a float back
// exactly, so a wrong value or a lost sign shows.
std::string Describe(const Step& step) {
  // Wide enough for the longest step: %.9g of a float takes at most 15 characters, as in
  // "-1.17549435e-38", so two of them, a command word and a 64-bit line number come to less than
  // 60.
  char text[128];
  switch (step.kind) {
    case Step::Kind::Move:
      std::snprintf(text, sizeof text, "move %.9g %.9g @%lld", step.x, step.y, Line(step));
      break;
    case Step::Kind::Down:
      std::snprintf(text, sizeof text, "down %.9g %.9g @%lld", step.x, step.y, Line(step));
      break;
    case Step::Kind::Up:
      // The coordinates are printed only when the step has a point, so that "up" and "up 0 0" give
      // different texts.
      if (step.hasPoint)
        std::snprintf(text, sizeof text, "up %.9g %.9g @%lld", step.x, step.y, Line(step));
      else
        std::snprintf(text, sizeof text, "up @%lld", Line(step));
      break;
    case Step::Kind::Frames:
      std::snprintf(text, sizeof text, "frames %lld @%lld", static_cast<long long>(step.frames),
                    Line(step));
      break;
    case Step::Kind::Shown:
      // Sixteen digits with leading zeros, so a small hash keeps its full width: 0xaa gives
      // "00000000000000aa". The digits come out in lower case whatever the script used.
      std::snprintf(text, sizeof text, "shown %016llx @%lld",
                    static_cast<unsigned long long>(step.hash), Line(step));
      break;
  }
  return text;
}

// Lists of texts are compared instead of the steps themselves, so that a failed expectation prints
// both sides in a form close to the script.
std::vector<std::string> Describe(const std::vector<Step>& steps) {
  std::vector<std::string> out;
  for (const Step& step : steps) out.push_back(Describe(step));
  return out;
}

struct GoodScript {
  const char* what;
  std::string text;
  std::vector<std::string> steps;
  // Written out by hand and not summed from the steps, so the reader's own total is checked:
  // "frames 0", "frames 007" and "frames +5" must give 0 + 7 + 5 = 12.
  int64_t totalFrames;
};

TEST(ParseScript, GoodScriptsGiveTheirSteps) {
  // The number after '@' counts lines of the text, not commands: with a header, an empty line and
  // a blank one before it, the first "move" is @4, and the "#only" line puts "down" at @6. A value
  // like 1E-1 is expected as 0.100000001, which is the nearest float to 0.1 in nine digits.
  const GoodScript cases[] = {
      {"empty", "", {}, 0},
      {"only comments and blank lines", "# a\n\n   \n\t\n#\n", {}, 0},
      {"comments and blank lines around commands",
       "# header\n\n   \nmove 1 2 # the start\n#only\ndown 3 4\n",
       {"move 1 2 @4", "down 3 4 @6"},
       0},
      {"a comment right after a token", "frames 2#two\nup#no point\n", {"frames 2 @1", "up @2"}, 2},
      {"tabs and runs of blanks", "\tdown\t3 \t 4\t\n  up  \t\n", {"down 3 4 @1", "up @2"}, 0},
      {"CRLF line ends",
       "move 1 2\r\nup\r\n# c\r\nframes 3\r\n",
       {"move 1 2 @1", "up @2", "frames 3 @4"},
       3},
      {"up with and without a point", "up\nup 5 -6\n", {"up @1", "up 5 -6 @2"}, 0},
      {"frames 0, leading zeros and a plus sign",
       "frames 0\nframes 007\nframes +5\n",
       {"frames 0 @1", "frames 7 @2", "frames 5 @3"},
       12},
      {"signs and exponents",
       "move -1.5 +2\ndown .5 1e2\nup 1E-1 -2.5e+1\nmove 1. -0\n",
       {"move -1.5 2 @1", "down 0.5 100 @2", "up 0.100000001 -25 @3", "move 1 -0 @4"},
       0},
      {"the ends of the float range",
       "move 3.4028234663852886e38 -3.4028234663852886e38\n",
       {"move 3.40282347e+38 -3.40282347e+38 @1"},
       0},
      {"no line feed at the end", "frames 4", {"frames 4 @1"}, 4},
      {"the largest count, and the largest total",
       "frames 5184000\n",
       {"frames 5184000 @1"},
       5'184'000},
      {"the largest total in parts",
       "frames 5183999\nframes 1\n",
       {"frames 5183999 @1", "frames 1 @2"},
       5'184'000},
  };
  for (const GoodScript& c : cases) {
    SCOPED_TRACE(c.what);
    const ParseResult result = Parse(c.text);
    // The message after << is evaluated only when the expectation fails, that is when there is an
    // error, so the dereference never meets an empty optional.
    EXPECT_FALSE(result.error.has_value()) << *result.error;
    EXPECT_EQ(Describe(result.steps), c.steps);
    EXPECT_EQ(result.totalFrames, c.totalFrames);
  }
}

// A value that rounds to the largest float fits a float, as the shortest
// text that gives FLT_MAX back ("3.4028235e+38") shows.
TEST(ParseScript, ACoordinateThatRoundsToTheLargestFloatIsKept) {
  // The text is a little above FLT_MAX (about 3.40282347e38) but less than half a float step away,
  // so it rounds down to it. 3.4028236e38 lies beyond that half step, and the table of bad lines
  // expects it to be refused.
  const ParseResult result = Parse("move 3.4028235e38 -3.4028235e38\n");
  ASSERT_FALSE(result.error.has_value()) << *result.error;
  // Fatal, because the lines below index the first step.
  ASSERT_EQ(result.steps.size(), 1u);
  EXPECT_EQ(result.steps[0].x, FLT_MAX);
  EXPECT_EQ(result.steps[0].y, -FLT_MAX);
}

struct BadScript {
  std::string text;
  // The whole message, compared exactly: a changed word in the reader's wording has to be changed
  // here too.
  std::string message;
};

TEST(ParseScript, BadLinesAreReportedWithNameLineAndReason) {
  const std::string tooMany = "frames 5184000\nframes 1\n";
  // Where a line has more than one fault, the row fixes which is told: "down 1 2 x y" names only
  // the first extra argument, and "frames -2.5" is called negative, not fractional. The row with a
  // NUL gives its length, 19, because a string made from the bare literal would end at that byte.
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
      {"frames 5184001\n", "s.txt:1: frame count '5184001' is too large (at most 5184000)"},
      {"frames 99999999999999999999999\n",
       "s.txt:1: frame count '99999999999999999999999' is too large (at most 5184000)"},
      {tooMany,
       "s.txt:2: the script asks for more than 5184000 frames in all, a day at 60 frames a second, "
       "the longest a session may be"},
      // The line number counts every line, comments and blank ones too.
      {"# c\n\nmove 1 2\n   # c\n\t\njump\nmove 1 2\n",
       "s.txt:6: unknown command 'jump' (expected move, down, up or frames)"},
      {"# c\r\n\r\nframes 1\r\nframes x\r\n", "s.txt:4: frame count 'x' is not a number"},
      {std::string("frames 1\nmove 1\0 2\n", 19), "s.txt:2: the line holds a NUL byte"},
  };
  for (const BadScript& c : cases) {
    SCOPED_TRACE(c.text);
    const ParseResult result = Parse(c.text);
    // Fatal, since the next expectation dereferences the error. A bad script that was taken shows
    // the steps it gave.
    ASSERT_TRUE(result.error.has_value())
        << "steps: " << ::testing::PrintToString(Describe(result.steps));
    EXPECT_EQ(*result.error, c.message);
  }
}

// The name is only a label at the front of the message and need not be a path; here it is put
// there unchanged, angle brackets included.
TEST(ParseScript, MessagesNameTheScriptAsGiven) {
  const ParseResult result = Parse("frames 1\nfly\n", "<stdin>");
  ASSERT_TRUE(result.error.has_value());
  EXPECT_EQ(*result.error, "<stdin>:2: unknown command 'fly' (expected move, down, up or frames)");
}

// Input that other tools leave in a file, and input made to hurt: what
// each gives, as steps or as the message.
struct HostileScript {
  const char* what;
  std::string text;
  std::vector<std::string> steps;  // when it is good
  std::string message;             // when it is bad
};

TEST(ParseScript, HostileInputGivesStepsOrABoundedEscapedMessage) {
  // Ten million characters in a single token: the rows that use it show that the message quotes
  // the first 40 and then "...", however long the token is.
  const std::string huge(10'000'000, 'x');
  // Blanks that part tokens are spaces and tabs: a carriage return inside a line, a vertical tab
  // or a form feed stays part of its token and is quoted as an escape. A backslash becomes \x5c,
  // so that a typed "\x1b" cannot be mistaken for an escaped control byte. A number of 1024
  // characters ("1." and 1022 zeros) is still taken, while one of 2002 is too long.
  const HostileScript cases[] = {
      {"a byte order mark at the start", "\xEF\xBB\xBFmove 1 2\n", {"move 1 2 @1"}, ""},
      {"a byte order mark before a comment", "\xEF\xBB\xBF# c\nframes 1\n", {"frames 1 @2"}, ""},
      {"a byte order mark alone", "\xEF\xBB\xBF", {}, ""},
      {"a byte order mark further on",
       "frames 1\n\xEF\xBB\xBFmove 1 2\n",
       {},
       "s.txt:2: unknown command '\\xef\\xbb\\xbfmove' (expected move, down, up or frames)"},
      {"half a byte order mark",
       "\xEF\xBBmove 1 2\n",
       {},
       "s.txt:1: unknown command '\\xef\\xbbmove' (expected move, down, up or frames)"},
      {"every carriage return at a line's end",
       "move 1 2\r\r\nframes 3\r\r\r",
       {"move 1 2 @1", "frames 3 @2"},
       ""},
      {"returns before a comment", "frames 2\r\r# two\r\n", {"frames 2 @1"}, ""},
      {"a return inside a line",
       "move 1\r5 3\n",
       {},
       "s.txt:1: '1\\r5' is not a finite decimal number"},
      {"minus zero frames",
       "frames -0\nframes -00\nframes +0\n",
       {"frames 0 @1", "frames 0 @2", "frames 0 @3"},
       ""},
      {"minus zero as a fraction",
       "frames -0.0\n",
       {},
       "s.txt:1: frame count '-0.0' is not a whole number"},
      {"terminal controls",
       "\x1b[2J\x1b]0;owned\x07 1 2\n",
       {},
       "s.txt:1: unknown command '\\x1b[2J\\x1b]0;owned\\x07' (expected move, down, up or "
       "frames)"},
      {"a backslash is escaped too",
       "move \\x1b 0\n",
       {},
       "s.txt:1: '\\x5cx1b' is not a finite decimal number"},
      {"a vertical tab and a form feed",
       "move 1\v 2\f\n",
       {},
       "s.txt:1: '1\\x0b' is not a finite decimal number"},
      {"a ten megabyte command",
       huge + " 1\n",
       {},
       "s.txt:1: unknown command '" + std::string(40, 'x') +
           "...' (expected move, down, up or frames)"},
      {"a ten megabyte count",
       "frames " + huge + "\n",
       {},
       "s.txt:1: frame count '" + std::string(40, 'x') + "...' is too long"},
      {"a ten megabyte extra argument",
       "up 1 2 " + huge + "\n",
       {},
       "s.txt:1: extra argument '" + std::string(40, 'x') + "...': 'up' takes no arguments or X Y"},
      {"a number longer than any float needs",
       "move 1." + std::string(2000, '0') + " 0\n",
       {},
       "s.txt:1: '1." + std::string(38, '0') + "...' is too long for a number"},
      {"the longest number taken",
       "move 1." + std::string(1022, '0') + " 0\n",
       {"move 1 0 @1"},
       ""},
      {"a count with a thousand leading zeros",
       "frames " + std::string(1000, '0') + "7\n",
       {"frames 7 @1"},
       ""},
  };
  for (const HostileScript& c : cases) {
    SCOPED_TRACE(c.what);
    const ParseResult result = Parse(c.text);
    // An empty message marks a row that must read well; its steps are then compared. For a bad row
    // the steps column stays empty and is not looked at.
    if (c.message.empty()) {
      EXPECT_FALSE(result.error.has_value()) << *result.error;
      EXPECT_EQ(Describe(result.steps), c.steps);
    } else {
      ASSERT_TRUE(result.error.has_value());
      EXPECT_EQ(*result.error, c.message);
      // Holds for the ten megabyte rows as well, because the quoted part is cut before it goes
      // into the message.
      EXPECT_LT(result.error->size(), 200u);
    }
  }
}

// Frame checks are steps only for a reader asked for them, and only as a
// line of their own.
// The one rule for whole numbers, in scripts and in the tool's options.
TEST(WholeNumber, AnOptionalSignThenDigitsOnly) {
  // A number with too many digits is still whole: its value stops at plus or minus
  // kWholeNumberLimit instead of overflowing, which leaves it to the caller to call it too large.
  // Only one sign is taken, so "+-1" is refused.
  const struct Case {
    const char* text;
    bool whole;
    int64_t value;
  } cases[] = {
      {"0", true, 0},
      {"007", true, 7},
      {"+5", true, 5},
      {"-0", true, 0},
      {"-12", true, -12},
      {"999999999", true, 999'999'999},
      {"123456789012345678", true, 123'456'789'012'345'678},
      {"99999999999999999999999", true, session::kWholeNumberLimit},
      {"-99999999999999999999999", true, -session::kWholeNumberLimit},
      {"", false, 0},
      {"+", false, 0},
      {"+-1", false, 0},
      {"1.0", false, 0},
      {"1e3", false, 0},
      {" 1", false, 0},
      {"1 ", false, 0},
      {"0x10", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // No row expects -1 as its value, so finding it again after a refusal shows that the output
    // was left untouched.
    int64_t value = -1;
    EXPECT_EQ(session::ParseWholeNumber(c.text, value), c.whole);
    EXPECT_EQ(value, c.whole ? c.value : -1);
  }
  // ParseDigits is the stricter of the two functions. A leading zero does not make the number
  // octal: "05" is 5.
  int64_t digits = 0;
  EXPECT_FALSE(session::ParseDigits("+5", digits)) << "digits alone take no sign";
  EXPECT_TRUE(session::ParseDigits("05", digits));
  EXPECT_EQ(digits, 5);
}

TEST(ParseScript, FrameChecks) {
  // The space after '#' may be missing and the digits may be in either case. The second check uses
  // all 64 bits.
  const std::string good = "frames 2\n# shown 0123456789abcDEF\n#shown ffffffffffffffff\n";
  ParseResult result = Parse(good, "s.txt", true);
  ASSERT_FALSE(result.error.has_value()) << *result.error;
  EXPECT_EQ(Describe(result.steps),
            (std::vector<std::string>{"frames 2 @1", "shown 0123456789abcdef @2",
                                      "shown ffffffffffffffff @3"}));
  // The same text read without checks: both "shown" lines are then plain comments and leave only
  // the "frames" step.
  EXPECT_EQ(Describe(Parse(good).steps), std::vector<std::string>{"frames 2 @1"});

  // A check behind a command, a longer word that starts with "shown", and "shown" as a later word
  // of a comment are all ordinary comments, not malformed checks.
  const std::vector<std::string> ignored = {"frames 1 # shown 0123456789abcdef\n",
                                            "# showing 0123456789abcdef\n", "# a shown frame\n"};
  for (const std::string& text : ignored) {
    SCOPED_TRACE(text);
    result = Parse(text, "s.txt", true);
    EXPECT_FALSE(result.error.has_value());
    // Only the kind is looked at, because the first text still gives its "frames" step.
    for (const Step& step : result.steps) EXPECT_NE(step.kind, Step::Kind::Shown);
  }
  // No digits, too few, 17 of them, a letter that is no hexadecimal digit, and a word after a good
  // hash. Once "shown" is the comment's first word, a bad rest is an error and not a comment.
  const std::vector<std::string> bad = {"# shown\n", "# shown 0123\n",
                                        "# shown 0123456789abcdefa\n", "# shown 0123456789abcdeg\n",
                                        "# shown 0123456789abcdef more\n"};
  for (const std::string& text : bad) {
    SCOPED_TRACE(text);
    result = Parse(text, "s.txt", true);
    ASSERT_TRUE(result.error.has_value());
    EXPECT_EQ(*result.error, "s.txt:1: a frame check is '# shown' and 16 hexadecimal digits");
  }
}

// A recording cut at any byte (a killed program, a full disk) reads as its
// whole lines: a cut last line is left out and said, never read as a
// shorter number or a shorter hash. Hand-written scripts keep a last line
// without its line end.
TEST(ParseScript, ARecordingCutAnywhereReadsToItsLastWholeLine) {
  const std::string recording = std::string(session::kRecordingStart) +
                                "smirrel, recorded on 2026-12-25 00:00:00 UTC.\n"
                                "# a comment\n"
                                "frames 3\n"
                                "# shown 0123456789abcdef\n"
                                "down 12.5 -7\n"
                                "frames 60\n"
                                "move 24 1\n"
                                "frames 17\n"
                                "# shown fedcba9876543210\n"
                                "up 240 100\n"
                                "# closed\n";
  const ParseResult whole = Parse(recording, "r.txt", true);
  ASSERT_FALSE(whole.error.has_value()) << *whole.error;
  // Three of the eleven lines are comments, which leaves eight steps. The uncut reading is the
  // yardstick for the cuts below, so it has to be right first.
  ASSERT_EQ(whole.steps.size(), 8u);
  // Runs from 0, an empty file, up to and including the full size, where nothing is cut.
  for (size_t cut = 0; cut <= recording.size(); cut++) {
    SCOPED_TRACE(Excerpt(recording.substr(0, cut), 1000));
    const std::string text = recording.substr(0, cut);
    std::string copy = text;
    FILE* in =
        copy.empty() ? std::fopen("/dev/null", "rb") : fmemopen(copy.data(), copy.size(), "rb");
    // Made here and not through Parse, because the reader must still exist below to be asked for
    // its Notice.
    ScriptReader reader(in, "r.txt", true);
    const ParseResult result = ReadAll(reader);
    std::fclose(in);
    EXPECT_FALSE(result.error.has_value()) << *result.error;
    // The steps of the lines whose line end is inside the cut.
    const int64_t wholeLines = std::count(text.begin(), text.end(), '\n');
    std::vector<std::string> expected;
    for (const Step& step : whole.steps)
      if (step.line <= wholeLines) expected.push_back(Describe(step));
    EXPECT_EQ(Describe(result.steps), expected);
    // (Cut inside the first line's start, it is not yet known as one: a
    // comment then, which loses nothing.)
    if (cut < std::strlen(session::kRecordingStart) || text.back() == '\n') {
      // A cut right after a line feed loses no part of a line, so there is nothing to tell. With a
      // cut of 0 the test above is decided by its first half, and back() is not called on an empty
      // string.
      EXPECT_EQ(reader.Notice(), std::nullopt);
    } else {
      EXPECT_EQ(reader.Notice(), "r.txt:" + std::to_string(wholeLines + 1) +
                                     ": the recording's last line is cut off (no line end); "
                                     "replayed up to the line before it");
    }
  }
  // Without the recorder's first line, a last line needs no line end.
  const ParseResult script = Parse("# my script\nframes 6", "s.txt", true);
  EXPECT_EQ(Describe(script.steps), std::vector<std::string>{"frames 6 @2"});
  EXPECT_FALSE(script.error.has_value());
}

// Binary input and a line that never ends are refused where they are seen,
// without reading on: /dev/zero or a stream of bytes with no line end would
// otherwise be read for ever.
TEST(ParseScript, ABadLineIsRefusedWithoutReadingTheRest) {
  struct Case {
    const char* what;
    std::string text;
    std::string message;
    // How far the reader may go, up to the byte that decides: the nine bytes of "frames 1\n" and
    // the first zero make 10, and a line is too long at byte kMaxLineBytes + 1.
    long readAtMost;
  };
  const Case cases[] = {
      {"zeros after a good line", "frames 1\n" + std::string(1 << 20, '\0'),
       "s.txt:2: the line holds a NUL byte", 10},
      {"a line without an end", "move 1 " + std::string(session::kMaxLineBytes + (1 << 20), '7'),
       "s.txt:1: the line is longer than " + std::to_string(session::kMaxLineBytes) + " bytes",
       session::kMaxLineBytes + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string copy = c.text;
    FILE* in = fmemopen(copy.data(), copy.size(), "rb");
    ScriptReader reader(in, "s.txt");
    const ParseResult result = ReadAll(reader);
    // What the stream's buffer took in advance aside.
    const long read = std::ftell(in);
    // The position has to be taken before this, as the stream is gone once closed.
    std::fclose(in);
    EXPECT_EQ(result.error, c.message);
    // BUFSIZ is the slack for reading ahead. In both rows about a megabyte (1 << 20 bytes) follows
    // the deciding byte, so a reader that went on to the end would be far past it.
    EXPECT_LE(read, c.readAtMost + BUFSIZ);
  }
}

namespace fs = std::filesystem;

// Gives the tests below a directory to write in. The framework builds a new fixture object for
// each test, so fScratch is made anew for each one.
class ScriptFiles : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test's body from running, so no test goes on with an empty
  // fDir and writes its files elsewhere.
  void SetUp() override {
    ASSERT_FALSE(fScratch.Path().empty()) << "no scratch directory";
    fDir = fScratch.Path();
  }
  ScratchDirectory fScratch;
  fs::path fDir;
};

// A directory opens as a stream on Linux and fails only when read: that
// must not pass for an empty script.
TEST_F(ScriptFiles, UnreadableScriptsSayWhoFailedWhatAndWhy) {
  // The name given here goes before the message; the source made without one, below, reports the
  // same kind of failure with no prefix.
  ScriptSource directory("smirrel-replay");
  EXPECT_EQ(directory.Open(fDir.string(), FrameChecks::kSkip),
            "smirrel-replay: cannot read " + fDir.string() + ": Is a directory");
  ScriptSource missing;
  EXPECT_EQ(missing.Open((fDir / "none.txt").string(), FrameChecks::kSkip),
            "cannot read " + (fDir / "none.txt").string() + ": No such file or directory");

  // The same failure seen by the reader alone: opening succeeds and the first read fails. The
  // message has a name but no line number, since no line was at fault.
  FILE* in = std::fopen(fDir.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  ScriptReader reader(in, "d");
  const ParseResult result = ReadAll(reader);
  std::fclose(in);
  EXPECT_EQ(result.error, "cannot read d: Is a directory");
}

TEST_F(ScriptFiles, ASourceIsCheckedWholeThenReadAgainFromItsStart) {
  const fs::path path = fDir / "s.txt";
  ASSERT_TRUE(WriteWholeFile(path, "move 1 2\nframes 3\n# shown 00000000000000aa\nframes 4\n"));
  ScriptSource source;
  // Open reads the script to its end, which is why the totals are known before the first Read: 3 +
  // 4 = 7 frames and one check.
  ASSERT_EQ(source.Open(path.string(), FrameChecks::kVerify), std::nullopt);
  EXPECT_EQ(source.TotalFrames(), 7);
  EXPECT_EQ(source.Checks(), 1);
  for (int pass = 0; pass < 2; pass++) {
    ScriptReader reader = source.Read();
    EXPECT_EQ(Describe(ReadAll(reader).steps),
              (std::vector<std::string>{"move 1 2 @1", "frames 3 @2", "shown 00000000000000aa @3",
                                        "frames 4 @4"}));
  }

  // A script that holds no check cannot be verified; a bad line further on
  // is found before anything is replayed.
  ASSERT_TRUE(WriteWholeFile(fDir / "plain.txt", "frames 3\n"));
  // The good check comes before the bad line, so the refusal cannot be for want of checks; it
  // needs the third line to have been read.
  ASSERT_TRUE(WriteWholeFile(fDir / "bad.txt", "frames 3\n# shown 00000000000000aa\njump\n"));
  ScriptSource plain("smirrel-replay"), bad("smirrel-replay"), read;
  EXPECT_EQ(plain.Open((fDir / "plain.txt").string(), FrameChecks::kVerify),
            "smirrel-replay: " + (fDir / "plain.txt").string() +
                " holds no frame checks ('# shown' lines) to verify");
  // Read without being required, they may be none.
  EXPECT_EQ(read.Open((fDir / "plain.txt").string(), FrameChecks::kRead), std::nullopt);
  // A bad line's message starts with the path and its line number, without the tool's name, unlike
  // the refusal of a script that has no checks.
  EXPECT_EQ(bad.Open((fDir / "bad.txt").string(), FrameChecks::kVerify),
            (fDir / "bad.txt").string() +
                ":3: unknown command 'jump' (expected move, down, up or frames)");
}

// A file (or a pipe) whose content is one link is read as that link;
// anything more, and it is a script.
TEST_F(ScriptFiles, AFileThatHoldsOneLinkIsThatLink) {
  std::string fragment;
  // The link is made from a script by the encoder, so the test needs no fixed link text. The
  // script has one command a line and no comments, so the decoded steps carry the same line
  // numbers.
  ASSERT_EQ(session::EncodeScriptText("down 5 6\nframes 3\nup\n", "s", fragment), std::nullopt);
  const std::vector<std::string> steps = {"down 5 6 @1", "frames 3 @2", "up @3"};
  struct Case {
    const char* name;
    std::string content;
    std::string error;  // after the path, "" for none
  } const cases[] = {
      {"an address", "https://smirrel.example.org/play/#" + fragment + "\n", ""},
      {"a fragment in blank space", "\xef\xbb\xbf \r\n#" + fragment + "\r\n\n", ""},
      {"a bare fragment", fragment, ""},
      {"a cut link", "#" + fragment.substr(0, fragment.size() - 4) + "\n",
       ": it is cut short: it holds"},
      {"a link too long", "#v1." + std::string(session::kMaxLinkChars + 4096, 'A'),
       ": it is longer than 1048576 characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = fDir / "link.txt";
    ASSERT_TRUE(WriteWholeFile(path, c.content));
    ScriptSource source("tool");
    const std::optional<std::string> error = source.Open(path.string(), FrameChecks::kRead);
    if (!c.error.empty()) {
      ASSERT_TRUE(error.has_value());
      // rfind with position 0 tests how the message starts. The rest is left open because it goes
      // on with details of the link.
      EXPECT_EQ(error->rfind("tool: link in " + path.string() + c.error, 0), 0u) << *error;
      // The source did not open, so it has no name or steps to compare.
      continue;
    }
    ASSERT_EQ(error, std::nullopt);
    EXPECT_EQ(source.Name(), "link in " + path.string());
    ScriptReader reader = source.Read();
    EXPECT_EQ(Describe(ReadAll(reader).steps), steps);
  }

  // A link and then a line more is a script, with a bad first line.
  const fs::path mixed = fDir / "mixed.txt";
  ASSERT_TRUE(WriteWholeFile(mixed, "https://example.org/#" + fragment + "\nframes 3\n"));
  ScriptSource script;
  const std::optional<std::string> error = script.Open(mixed.string(), FrameChecks::kRead);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->rfind(mixed.string() + ":1: unknown command", 0), 0u) << *error;

  // A link given as it is.
  ScriptSource given;
  // No file is involved, so the source's name is just "link".
  ASSERT_EQ(given.OpenLink("#" + fragment, FrameChecks::kRead), std::nullopt);
  EXPECT_EQ(given.Name(), "link");
  ScriptReader reader = given.Read();
  EXPECT_EQ(Describe(ReadAll(reader).steps), steps);
}

// A stream that cannot be read twice (a pipe) is kept for the second
// reading.
TEST_F(ScriptFiles, APipeIsReadTwiceFromItsCopy) {
  const fs::path fifo = fDir / "fifo";
#ifdef __EMSCRIPTEN__
  // The web build's file system has no FIFOs.
  if (mkfifo(fifo.c_str(), 0600) != 0) GTEST_SKIP() << "no FIFOs in this file system";
#else
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
#endif
  // The writer needs a thread of its own: opening a FIFO for writing waits for a reader, and
  // opening it for reading waits for a writer, so one thread would wait for ever. The temporary
  // stream closes at the end of the statement, which gives the reader its end of file.
  std::thread writer([&] { std::ofstream(fifo) << "down 5 6\nframes 2\nup\n"; });
  ScriptSource source;
  const std::optional<std::string> error = source.Open(fifo.string(), FrameChecks::kSkip);
  // Joined before the first ASSERT: a failing one returns from the test, and destroying a thread
  // that is still joinable ends the whole program.
  writer.join();
  ASSERT_EQ(error, std::nullopt);
  // The writer has closed the pipe by now and its bytes are used up, so these steps can only come
  // from what Open kept.
  ScriptReader reader = source.Read();
  EXPECT_EQ(Describe(ReadAll(reader).steps),
            (std::vector<std::string>{"down 5 6 @1", "frames 2 @2", "up @3"}));

  // A link through a pipe is a link.
  std::string fragment;
  // Encoded before the thread starts, so that a failure here returns with no thread running and
  // the thread finds the finished fragment, which it uses by reference.
  ASSERT_EQ(session::EncodeScriptText("move 1 2\nframes 4\n", "s", fragment), std::nullopt);
  std::thread linkWriter([&] { std::ofstream(fifo) << "#" << fragment << "\n"; });
  ScriptSource link;
  const std::optional<std::string> linkError = link.Open(fifo.string(), FrameChecks::kSkip);
  linkWriter.join();
  ASSERT_EQ(linkError, std::nullopt);
  ScriptReader linkReader = link.Read();
  EXPECT_EQ(Describe(ReadAll(linkReader).steps),
            (std::vector<std::string>{"move 1 2 @1", "frames 4 @2"}));
}

}  // namespace
