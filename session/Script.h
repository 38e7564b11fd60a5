// Pointer scripts: what a session is written as. The toolkit's recorder
// writes them; the replay tool, the page and the desktop play them.
//
//   move X Y     the pointer moved to (X, Y), view coordinates
//   down X Y     a button was pressed at (X, Y)
//   up [X Y]     the button was released
//   frames N     the render loop finishes N more frames
//
// One command a line; blank lines and everything after '#' are ignored;
// tokens are separated by spaces or tabs; a UTF-8 byte order mark at the
// start and carriage returns at a line's end are ignored. X and Y are
// finite decimal numbers that fit a 32-bit float; N is a whole number.
//
// A line "# shown HASH" (16 hexadecimal digits) is a frame check: the frame
// shown at that point of the script hashes to HASH. Recordings hold them;
// they are steps only for a reader asked to read checks.
//
// A recording starts with kRecordingStart. Its last line without a line
// end is one the recorder did not finish (the program was killed, the disk
// filled, the file was cut): it is left out, and said once (Notice()). A
// hand-written script's last line needs no line end.
//
// Scripts are read a step at a time in constant memory, whatever their
// lines hold; a line longer than kMaxLineBytes or one with a NUL byte is
// refused as soon as it is seen, and a script longer than the longest
// session (more frames than kMaxSessionFrames, more bytes than
// kMaxSessionBytes) as soon as it goes past it, so endless or binary input
// ends at once. The limits are Limits.h's.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Limits.h"

namespace session {

struct Step {
  enum class Kind { Move, Down, Up, Frames, Shown } kind;
  float x = 0;
  float y = 0;
  bool hasPoint = false;  // for Up
  int64_t frames = 0;     // for Frames
  uint64_t hash = 0;      // for Shown
  int64_t line = 0;
};

// How a recording's first line starts: what tells a reader that the file
// was recorded (by the toolkit's recorder), so that a last line without its
// line end was cut.
constexpr char kRecordingStart[] = "# A session of ";
// The lines that say a recording ended early: the program ended before its
// window closed, or the recording could go no further (a line that starts
// so and says why).
constexpr char kRecordingEnded[] = "# the program ended before its window closed";
constexpr char kRecordingStopped[] = "# recording stopped here: ";

// Writes the step's line ("move 12.5 30\n", "# shown 0123456789abcdef\n"),
// which reads back to the same step (points to the last bit of their
// float), into `out` of `room` bytes (at least kMaxStepLineBytes, the
// longest it writes), ending it with a NUL. The line's length.
size_t FormatStep(const Step& step, char* out, size_t room);

// Reads steps from a stream. `name` is what messages call the script.
class ScriptReader {
 public:
  // With `checks`, frame checks are steps too. With `copy`, every byte read
  // is also written there. `prefix`, if any, is read before the stream: the
  // bytes a caller has read of it already (and that `copy` then holds).
  ScriptReader(FILE* in, std::string name, bool checks = false, FILE* copy = nullptr,
               std::string prefix = "");

  // The next step; false at the end or at the first error.
  bool Next(Step& step);
  // "NAME:LINE: reason" for a bad line, "cannot read NAME: reason" for a
  // failed read.
  const std::optional<std::string>& Error() const { return fError; }
  bool ReadFailed() const { return fReadFailed; }
  // "NAME:LINE: ..." when a recording's cut last line was left out.
  const std::optional<std::string>& Notice() const { return fNotice; }
  int64_t TotalFrames() const { return fTotalFrames; }
  int64_t Checks() const { return fChecks; }
  // A recording read so far says it ended early (kRecordingEnded,
  // kRecordingStopped), or its last line was cut.
  bool EndedEarly() const { return fEndedEarly || (fRecording && fNotice); }

 private:
  struct Token {
    char text[kMaxTokenBytes];
    size_t size = 0;  // may exceed kMaxTokenBytes; the text is then cut
    std::string_view View() const { return {text, size < kMaxTokenBytes ? size : kMaxTokenBytes}; }
  };
  enum class LineEnd { Line, End, Failed };

  // Reads one line into the tokens (at most four kept, all counted).
  LineEnd ReadLine();
  int Get();
  bool Parse(Step& step);
  bool ParseCheck(Step& step);
  bool Fail(const std::string& reason);

  FILE* fIn;
  FILE* fCopy;
  std::string fName;
  bool fReadChecks;
  int64_t fLine = 0;
  int64_t fTotalFrames = 0;
  int64_t fChecks = 0;
  bool fDone = false;
  bool fReadFailed = false;
  std::optional<std::string> fError;
  std::optional<std::string> fNotice;
  // The first bytes of the line just read, and how many it has: enough to
  // tell the lines a recording starts and ends with.
  char fStart[sizeof kRecordingEnded];
  int64_t fLineBytes = 0;
  bool fRecording = false;
  bool fEndedEarly = false;
  int64_t fRead = 0;        // bytes read in all
  bool fLineCut = false;    // the line just read ended without '\n'
  bool fLong = false;       // and it was too long: the rest is not read
  bool fOverLimit = false;  // or the script went past kMaxSessionBytes there
  // The line just read: its tokens before any '#', and those of a comment
  // that is the whole line.
  Token fTokens[4];
  size_t fCount = 0;
  Token fComment[3];
  size_t fCommentCount = 0;
  bool fNul = false;
  int fBack[2];  // bytes to read again, last first
  size_t fBackCount = 0;
  std::string fPrefix;
  size_t fPrefixAt = 0;
};

// A bounded excerpt of untrusted text for a message: printable ASCII as it
// is, every other byte as \xHH (\r and \t by name), cut after `limit` bytes
// with "...".
std::string Excerpt(std::string_view text, size_t limit = 40);

}  // namespace session
