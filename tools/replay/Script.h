// Pointer scripts: what the replay tool feeds the program.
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
// refused as soon as it is seen, so endless or binary input ends at once.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace replay {

struct Step {
  enum class Kind { Move, Down, Up, Frames, Shown } kind;
  float x = 0;
  float y = 0;
  bool hasPoint = false;  // for Up
  int64_t frames = 0;     // for Frames
  uint64_t hash = 0;      // for Shown
  int64_t line = 0;
};

// Largest frame count of one command, and of a whole script.
constexpr int64_t kMaxFramesPerCommand = 10'000'000;
constexpr int64_t kMaxFramesInAll = 100'000'000;
// Longest token the reader takes; longer ones are reported as too long.
constexpr size_t kMaxTokenBytes = 1024;
// Longest line the reader takes: far beyond any good line, and read in a
// blink.
constexpr int64_t kMaxLineBytes = 16 * 1024 * 1024;
// How the recorder's first line starts (kit::Recorder::kFirstLineStart).
constexpr char kRecordingStart[] = "# A session of ";

// Reads steps from a stream. `name` is what messages call the script.
class ScriptReader {
 public:
  // With `checks`, frame checks are steps too. With `copy`, every byte read
  // is also written there.
  ScriptReader(FILE* in, std::string name, bool checks = false, FILE* copy = nullptr);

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
  // The first line's first bytes; whether they say it is a recording.
  char fHead[sizeof kRecordingStart - 1];
  size_t fHeadSize = 0;
  bool fRecording = false;
  bool fLineCut = false;  // the line just read ended without '\n'
  bool fLong = false;     // and it was too long: the rest is not read
  // The line just read: its tokens before any '#', and those of a comment
  // that is the whole line.
  Token fTokens[4];
  size_t fCount = 0;
  Token fComment[3];
  size_t fCommentCount = 0;
  bool fNul = false;
  int fBack[2];  // bytes to read again, last first
  size_t fBackCount = 0;
};

// A script given by its path ('-' for standard input): checked whole before
// it is replayed, then read again from its start. Standard input and other
// streams that cannot be read twice are kept in an unnamed temporary file.
class ScriptSource {
 public:
  ScriptSource() = default;
  ~ScriptSource();
  ScriptSource(const ScriptSource&) = delete;
  ScriptSource& operator=(const ScriptSource&) = delete;

  // The message to print when the script cannot be read or is bad. With
  // `checks`, a script without any frame check is bad too.
  std::optional<std::string> Open(const std::string& path, bool checks);
  const std::string& Name() const { return fName; }
  // What messages call the script from now on (a link's decoded copy).
  void Rename(std::string name) { fName = std::move(name); }
  int64_t TotalFrames() const { return fTotalFrames; }
  int64_t Checks() const { return fChecks; }
  bool ReadsChecks() const { return fReadChecks; }
  // The reader's notice of a cut last line, if any.
  const std::optional<std::string>& Notice() const { return fNotice; }
  // A reader from the first step again.
  ScriptReader Read();

 private:
  FILE* fFile = nullptr;
  bool fOwned = false;
  std::string fName;
  bool fReadChecks = false;
  int64_t fTotalFrames = 0;
  int64_t fChecks = 0;
  std::optional<std::string> fNotice;
};

// A bounded excerpt of untrusted text for a message: printable ASCII as it
// is, every other byte as \xHH (\r and \t by name), cut after `limit` bytes
// with "...".
std::string Excerpt(std::string_view text, size_t limit = 40);

}  // namespace replay
