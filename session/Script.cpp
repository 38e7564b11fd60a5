/*
 * Turns script text into Step values one line at a time, and Step values back into text. Next()
 * loops over ReadLine(), which splits bytes from Get() into fixed token slots and sets flags for
 * whatever stopped the line early. Next() judges those flags before it looks at a token, then
 * hands the line to Parse() or ParseCheck(). Errors meet in fError and fDone, after which Next()
 * keeps returning false. Tokens are stored cut but counted in full, so the parsers must test a
 * token's size as well as its text.
 */
#include "Script.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "WholeNumber.h"

namespace session {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// [+-] digits [. digits] [e [+-] digits], or [+-] . digits [...]: no hex,
// no inf or nan, nothing after the number.
bool IsDecimal(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) i++;
  // Counts digits on both sides of the point together, so "5." and ".5" pass while "." and "+"
  // fail.
  size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) i++, digits++;
  if (i < text.size() && text[i] == '.') {
    i++;
    while (i < text.size() && IsDigit(text[i])) i++, digits++;
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    i++;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) i++;
    size_t exponent = 0;
    while (i < text.size() && IsDigit(text[i])) i++, exponent++;
    if (exponent == 0) return false;
  }
  return i == text.size();
}

std::string Quoted(std::string_view text) { return "'" + Excerpt(text) + "'"; }

// A coordinate, or the reason it is not one.
std::optional<std::string> ParseCoordinate(std::string_view text, size_t size, float& value) {
  // `size` is the token's real length and `text` may be its cut copy, so this test comes first:
  // otherwise a number too long to keep would be read as a different, shorter one.
  if (size > kMaxTokenBytes) return Quoted(text) + " is too long for a number";
  if (!IsDecimal(text)) return Quoted(text) + " is not a finite decimal number";
  // Read as a float directly: anything that rounds to a finite float fits.
  const std::string copy(text);
  const float parsed = std::strtof(copy.c_str(), nullptr);
  // A number such as 1e39 passes IsDecimal but is past the largest float, and strtof then gives
  // infinity.
  if (!std::isfinite(parsed)) return Quoted(text) + " is out of range for a coordinate";
  value = parsed;
  return std::nullopt;
}

std::optional<std::string> ParseFrameCount(std::string_view text, size_t size, int64_t& value) {
  const std::string count = "frame count " + Quoted(text);
  if (size > kMaxTokenBytes) return count + " is too long";
  // "-0" is zero, not a negative count.
  const bool nonZero = text.find_first_of("123456789") < text.find_first_of("eE");
  // Looks for a nonzero digit before any exponent: "-5" is negative, but in "-0e5" the first such
  // digit comes after the 'e', so the value is still zero. Reading text[0] relies on a token
  // holding at least one byte.
  if (text[0] == '-' && IsDecimal(text) && nonZero) return count + " is negative";
  int64_t parsed = 0;
  if (!ParseWholeNumber(text, parsed)) {
    // IsDecimal only chooses the wording here; ParseWholeNumber has already refused the text.
    if (IsDecimal(text)) return count + " is not a whole number";
    return count + " is not a number";
  }
  if (parsed > kMaxFramesPerCommand)
    return count + " is too large (at most " + std::to_string(kMaxFramesPerCommand) + ")";
  value = parsed;
  return std::nullopt;
}

bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

// `limit` counts bytes of the input, not of the result: an escaped byte takes up to four
// characters, so 40 bytes can become 160 and the dots. The backslash is escaped too, so that a
// literal "\x41" in the text can't be taken for an escaped byte.
std::string Excerpt(std::string_view text, size_t limit) {
  std::string out;
  for (size_t i = 0; i < text.size() && i < limit; i++) {
    // Where char is signed, a byte such as 0xe9 would be negative and print as ffffffe9; unsigned,
    // it prints as \xe9.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c >= 0x7f || c == '\\') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  if (text.size() > limit) out += "...";
  return out;
}

size_t FormatStep(const Step& step, char* out, size_t room) {
  // %.9g reads back to the same float.
  const double x = static_cast<double>(step.x), y = static_cast<double>(step.y);
  int size = 0;
  switch (step.kind) {
    case Step::Kind::Move:
      size = std::snprintf(out, room, "move %.9g %.9g\n", x, y);
      break;
    case Step::Kind::Down:
      size = std::snprintf(out, room, "down %.9g %.9g\n", x, y);
      break;
    case Step::Kind::Up:
      // A release without a point must stay a bare "up": writing its zeros would read back as a
      // release at (0, 0).
      size = step.hasPoint ? std::snprintf(out, room, "up %.9g %.9g\n", x, y)
                           : std::snprintf(out, room, "up\n");
      break;
    case Step::Kind::Frames:
      size = std::snprintf(out, room, "frames %" PRId64 "\n", step.frames);
      break;
    case Step::Kind::Shown:
      // Padded to 16 digits because ParseCheck() accepts no other length.
      size = std::snprintf(out, room, "# shown %016" PRIx64 "\n", step.hash);
      break;
  }
  // snprintf returns the length it wanted, not what it wrote: a 15-byte line with a room of 10
  // gives 9 here. A failed call or a room of 0 gives 0.
  return size > 0 ? std::min(static_cast<size_t>(size), room > 0 ? room - 1 : 0) : 0;
}

ScriptReader::ScriptReader(FILE* in, std::string name, bool checks, FILE* copy, std::string prefix)
    : fIn(in),
      fCopy(copy),
      fName(std::move(name)),
      fReadChecks(checks),
      fPrefix(std::move(prefix)) {}

// Serves bytes put back first, then the prefix, then the stream. Bytes put back were counted and
// copied when first read, so neither happens again; prefix bytes count towards the session's limit
// but are not copied. The cast to unsigned char keeps byte 0xff apart from EOF.
int ScriptReader::Get() {
  if (fBackCount > 0) return fBack[--fBackCount];
  if (fPrefixAt < fPrefix.size()) {
    fRead++;
    return static_cast<unsigned char>(fPrefix[fPrefixAt++]);
  }
  const int c = getc_unlocked(fIn);
  if (c == EOF) return c;
  fRead++;
  if (fCopy != nullptr) putc_unlocked(c, fCopy);
  return c;
}

// Always returns false, so that a parser can report and leave in one statement.
bool ScriptReader::Fail(const std::string& reason) {
  fError = fName + ":" + std::to_string(fLine) + ": " + reason;
  fDone = true;
  return false;
}

ScriptReader::LineEnd ScriptReader::ReadLine() {
  fCount = 0;
  fCommentCount = 0;
  fNul = false;
  fLineCut = false;
  fLong = false;
  fLineBytes = 0;
  int c = Get();
  // The end before any byte is no line at all, so a final '\n' does not produce an extra empty
  // line.
  if (c == EOF) return ferror(fIn) ? LineEnd::Failed : LineEnd::End;
  fLine++;
  if (fLine == 1 && c == 0xef) {
    // A byte order mark is skipped; other bytes starting so are read again.
    const int b = Get();
    const int m = b == 0xbb ? Get() : EOF;
    if (b == 0xbb && m == 0xbf) {
      c = Get();
    } else {
      // Get() takes the last byte put back first, so the later one goes in first: for ef bb 41, 41
      // is stored and then bb, and they come back as bb, 41. The ef itself is still in `c`.
      if (m != EOF) fBack[fBackCount++] = m;
      if (b != EOF) fBack[fBackCount++] = b;
    }
  }
  bool inToken = false;
  bool comment = false;
  bool wholeLineComment = false;
  size_t pendingReturns = 0;  // carriage returns not yet known to be inside the line
  auto append = [](Token& token, char ch) {
    if (token.size < kMaxTokenBytes) token.text[token.size] = ch;
    // Grows even when the byte is dropped; this is how a token too long is noticed later.
    token.size++;
  };
  // The token a byte goes into, a new one after a separator; null once all
  // `kept` are taken (those after are only counted).
  auto tokenFor = [&inToken](Token* tokens, size_t kept, size_t& count) -> Token* {
    if (!inToken) {
      inToken = true;
      if (count < kept) tokens[count].size = 0;
      count++;
    }
    return count <= kept ? &tokens[count - 1] : nullptr;
  };
  int64_t bytes = 0;  // of the line, but its end
  for (;; c = Get()) {
    if (c == EOF) {
      if (ferror(fIn)) return LineEnd::Failed;
      fLineCut = true;
      break;
    }
    // A script longer than any session is read no further: it may never end.
    if (fRead > kMaxSessionBytes) {
      fOverLimit = true;
      break;
    }
    if (c == '\n') break;
    // The rest of a bad line is not read: it may never end.
    if (c == '\0') {
      fNul = true;
      break;
    }
    if (++bytes > kMaxLineBytes) {
      fLong = true;
      break;
    }
    // Counted from after a byte order mark, so a recording that has one is still recognised by its
    // first bytes.
    if (static_cast<size_t>(bytes) <= sizeof fStart) fStart[bytes - 1] = static_cast<char>(c);
    fLineBytes = bytes;
    if (comment) {
      if (!wholeLineComment) continue;
      if (c == ' ' || c == '\t' || c == '\r') {
        inToken = false;
        continue;
      }
      if (Token* token = tokenFor(fComment, std::size(fComment), fCommentCount))
        append(*token, static_cast<char>(c));
      continue;
    }
    // Held back until the next byte shows where it stands. At the line's end it is dropped; in
    // "1\r2" it joins the token, which then fails as a number instead of passing as 12.
    if (c == '\r') {
      pendingReturns++;
      continue;
    }
    if (c == '#') {
      comment = true;
      // Only a comment with no command before it is split into tokens, so "up # shown ..." is
      // never a frame check. A '#' also ends a token directly: "up#x" is "up".
      wholeLineComment = fCount == 0;
      inToken = false;
      continue;
    }
    if (c == ' ' || c == '\t') {
      // Tokens past the fourth have no slot, hence the bound before indexing.
      if (inToken && fCount <= std::size(fTokens))
        for (; pendingReturns > 0; pendingReturns--) append(fTokens[fCount - 1], '\r');
      pendingReturns = 0;
      inToken = false;
      continue;
    }
    if (Token* token = tokenFor(fTokens, std::size(fTokens), fCount)) {
      for (; pendingReturns > 0; pendingReturns--) append(*token, '\r');
      append(*token, static_cast<char>(c));
    }
    pendingReturns = 0;
  }
  return LineEnd::Line;
}

bool ScriptReader::Next(Step& step) {
  while (!fDone) {
    switch (ReadLine()) {
      case LineEnd::End:
        fDone = true;
        return false;
      case LineEnd::Failed:
        fReadFailed = true;
        fError = "cannot read " + fName + ": " + std::strerror(errno ? errno : EIO);
        fDone = true;
        return false;
      case LineEnd::Line:
        break;
    }
    // fStart has room for one byte more than the text of kRecordingEnded, its NUL's place, so a
    // line that goes on past that text compares unequal.
    const std::string_view start(fStart, std::min<size_t>(fLineBytes, sizeof fStart));
    if (fLine == 1) fRecording = start.rfind(kRecordingStart, 0) == 0;
    if (fOverLimit)
      return Fail("the script is longer than " + std::to_string(kMaxSessionBytes) +
                  " bytes, a line of " + std::to_string(kMaxStepLineBytes) + " for each frame of " +
                  kMaxSessionSaid);
    if (fLineCut && fRecording && !fLong) {
      // What the recorder had not finished is not read as something shorter.
      fNotice = fName + ":" + std::to_string(fLine) +
                ": the recording's last line is cut off (no line end); replayed up to the "
                "line before it";
      // Ends without an error: the caller sees false from Next() with Error() empty, as at a
      // normal end.
      fDone = true;
      return false;
    }
    if (fNul) return Fail("the line holds a NUL byte");
    if (fLong) return Fail("the line is longer than " + std::to_string(kMaxLineBytes) + " bytes");
    if (fRecording && fCount == 0 &&
        (start == kRecordingEnded || start.rfind(kRecordingStopped, 0) == 0))
      fEndedEarly = true;
    // Clears what the last step left: after "up 3 4", a bare "up" must not keep hasPoint.
    step = Step{};
    step.line = fLine;
    if (fCount == 0) {
      // A malformed check stops only a reader that asked for checks; for others it is a plain
      // comment.
      if (fReadChecks && fCommentCount > 0 && fComment[0].View() == "shown") {
        if (ParseCheck(step)) return true;
        if (fError) return false;
      }
      continue;
    }
    return Parse(step);
  }
  return false;
}

bool ScriptReader::ParseCheck(Step& step) {
  const std::string_view hash = fCommentCount > 1 ? fComment[1].View() : std::string_view();
  // Sixteen digits fill the 64-bit hash exactly, so strtoull below can't overflow. The count must
  // be exactly two, which refuses anything after the hash.
  bool hex = fCommentCount == 2 && fComment[1].size == 16;
  for (char c : hash) hex = hex && IsHexDigit(c);
  if (!hex) return Fail("a frame check is '# shown' and 16 hexadecimal digits");
  step.kind = Step::Kind::Shown;
  step.hash = std::strtoull(std::string(hash).c_str(), nullptr, 16);
  fChecks++;
  return true;
}

bool ScriptReader::Parse(Step& step) {
  const std::string_view command = fTokens[0].View();
  const std::string commandText = Quoted(command);
  // Next() calls this only with at least one token, so the subtraction can't wrap.
  const size_t arguments = fCount - 1;
  auto expect = [&](size_t count, const char* usage) -> std::optional<std::string> {
    if (arguments < count) return "missing argument: " + commandText + " takes " + usage;
    // With `count` at most 2, the first extra argument is at most fTokens[3], the last slot kept:
    // for "move 1 2 3 4" the message quotes '3'. A command taking more arguments needs more slots.
    if (arguments > count)
      return "extra argument " + Quoted(fTokens[count + 1].View()) + ": " + commandText +
             " takes " + usage;
    return std::nullopt;
  };
  auto coordinates = [&]() -> std::optional<std::string> {
    if (auto error = ParseCoordinate(fTokens[1].View(), fTokens[1].size, step.x)) return error;
    return ParseCoordinate(fTokens[2].View(), fTokens[2].size, step.y);
  };
  std::optional<std::string> error;
  // The size test keeps a token that was cut from matching a command by its kept part.
  if (fTokens[0].size <= kMaxTokenBytes && (command == "move" || command == "down")) {
    step.kind = command == "move" ? Step::Kind::Move : Step::Kind::Down;
    error = expect(2, "X Y");
    if (!error) error = coordinates();
  } else if (fTokens[0].size <= kMaxTokenBytes && command == "up") {
    step.kind = Step::Kind::Up;
    if (arguments > 0) {
      error = expect(2, "no arguments or X Y");
      step.hasPoint = true;
      if (!error) error = coordinates();
    }
  } else if (fTokens[0].size <= kMaxTokenBytes && command == "frames") {
    step.kind = Step::Kind::Frames;
    error = expect(1, "N");
    if (!error) error = ParseFrameCount(fTokens[1].View(), fTokens[1].size, step.frames);
    if (!error) {
      // The total runs over the whole script, so many counts that are each allowed can still be
      // refused together, at the line that passes the limit.
      fTotalFrames += step.frames;
      if (fTotalFrames > kMaxSessionFrames)
        error = "the script asks for more than " + std::to_string(kMaxSessionFrames) +
                " frames in all, " + kMaxSessionSaid;
    }
  } else {
    error = "unknown command " + commandText + " (expected move, down, up or frames)";
  }
  if (error) return Fail(*error);
  return true;
}

}  // namespace session
