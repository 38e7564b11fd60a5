#include "ScriptSource.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "SessionLink.h"

namespace session {
namespace {

// The most a file that holds one link holds: the page's address, its
// fragment and a little blank space around them.
constexpr size_t kMaxLinkFileBytes = kMaxSiteChars + 1 + kMaxLinkChars + 1024;
// Blank space before a file's content that is looked past to tell a link
// from a script.
constexpr size_t kMaxLeadingBlank = 4096;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Where the content starts: past a UTF-8 byte order mark and blank space.
size_t ContentStart(std::string_view text) {
  size_t at = text.rfind("\xef\xbb\xbf", 0) == 0 ? 3 : 0;
  while (at < text.size() && IsBlank(text[at])) at++;
  return at;
}

// Whether content that starts so is a link rather than a script: an
// address, or a fragment with or without its '#' (no script line starts
// with "v" and a digit, and a script of one comment plays nothing).
bool StartsAsLink(std::string_view text) {
  if (text.rfind("http://", 0) == 0 || text.rfind("https://", 0) == 0) return true;
  if (!text.empty() && text[0] == '#') text.remove_prefix(1);
  return text.size() >= 2 && text[0] == 'v' && IsDigit(text[1]);
}

// Reads from `in` until `text` holds `size` bytes or the stream ends.
// False on a read error.
bool ReadUpTo(FILE* in, std::string& text, size_t size) {
  char buffer[4096];
  while (text.size() < size) {
    const size_t want = std::min(sizeof buffer, size - text.size());
    const size_t got = std::fread(buffer, 1, want, in);
    text.append(buffer, got);
    if (got < want) return !std::ferror(in);
  }
  return true;
}

}  // namespace

ScriptSource::~ScriptSource() {
  if (fFile != nullptr && fOwned) std::fclose(fFile);
}

std::string ScriptSource::Said(const std::string& sentence) const {
  return fProgram.empty() ? sentence : fProgram + ": " + sentence;
}

std::optional<std::string> ScriptSource::Open(const std::string& path, FrameChecks checks) {
  const bool standardInput = path == "-";
  fName = standardInput ? "<stdin>" : path;
  FILE* in = standardInput ? stdin : std::fopen(path.c_str(), "rb");
  auto cannotRead = [&](int error) {
    return Said("cannot read " + fName + ": " + std::strerror(error));
  };
  if (in == nullptr) return cannotRead(errno);
  struct stat info;
  if (fstat(fileno(in), &info) != 0 || S_ISDIR(info.st_mode)) {
    const int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
    if (!standardInput) std::fclose(in);
    return cannotRead(error);
  }
  return ReadWhole(in, !standardInput, S_ISREG(info.st_mode), "", checks);
}

std::optional<std::string> ScriptSource::OpenLink(const std::string& link, FrameChecks checks) {
  fName = "link";
  if (auto reason = DecodeSessionLink(link, fText))
    return Said("link '" + Excerpt(link, 60) + "': " + *reason);
  return ReadText("link", "the link", checks);
}

std::optional<std::string> ScriptSource::Load(std::string text, const std::string& name,
                                              FrameChecks checks) {
  fName = name;
  fText = std::move(text);
  // fmemopen wants a buffer of at least one byte.
  if (fText.empty()) fText.push_back('\n');
  FILE* in = fmemopen(fText.data(), fText.size(), "rb");
  if (in == nullptr) return Said("cannot read " + name + ": " + std::strerror(errno));
  return ReadWhole(in, true, true, "", checks);
}

std::optional<std::string> ScriptSource::ReadWhole(FILE* in, bool owned, bool seekable,
                                                   std::string head, FrameChecks checks) {
  auto give = [&](std::optional<std::string> error) {
    if (owned && in != fFile) std::fclose(in);
    return error;
  };
  auto cannotRead = [&] {
    return give(Said("cannot read " + fName + ": " + std::strerror(errno ? errno : EIO)));
  };
  // Enough of the content to tell what it is.
  while (ContentStart(head) + 8 > head.size() && head.size() < kMaxLeadingBlank) {
    const size_t had = head.size();
    if (!ReadUpTo(in, head, had + 64)) return cannotRead();
    if (head.size() < had + 64) break;
  }
  const size_t start = ContentStart(head);
  if (StartsAsLink(std::string_view(head).substr(start))) {
    if (!ReadUpTo(in, head, kMaxLinkFileBytes + 1)) return cannotRead();
    const bool whole = head.size() <= kMaxLinkFileBytes;
    const size_t end = std::min(head.find_first_of(" \t\r\n", start), head.size());
    bool blankAfter = true;
    for (size_t i = end; i < head.size(); i++) blankAfter = blankAfter && IsBlank(head[i]);
    if (end == head.size() && !whole)
      return give(Said("link in " + fName + ": it is longer than " + std::to_string(kMaxLinkChars) +
                       " characters"));
    if (blankAfter && whole) {
      // One link, and nothing else.
      const std::string name = "link in " + fName;
      std::string script;
      if (auto reason =
              DecodeSessionLink(std::string_view(head).substr(start, end - start), script))
        return give(Said(name + ": " + *reason));
      give(std::nullopt);
      fName = name;
      fText = std::move(script);
      return ReadText(name, "the " + name, checks);
    }
  }
  // A script: read once more from its start to replay it, from the stream
  // itself if it can be read twice, else from a copy kept now.
  FILE* copy = nullptr;
  if (!seekable) {
    copy = std::tmpfile();
    if (copy == nullptr)
      return give(Said("cannot keep a copy of " + fName + ": " + std::strerror(errno)));
  }
  std::optional<std::string> error = Check(in, std::move(head), copy, fName, checks);
  if (copy != nullptr) {
    give(std::nullopt);
    fFile = copy;
    fOwned = true;
  } else {
    fFile = in;
    fOwned = owned;
  }
  if (!error) std::rewind(fFile);
  return error;
}

std::optional<std::string> ScriptSource::ReadText(const std::string& name, const std::string& title,
                                                  FrameChecks checks) {
  // fmemopen wants a buffer of at least one byte.
  if (fText.empty()) fText.push_back('\n');
  FILE* in = fmemopen(fText.data(), fText.size(), "rb");
  if (in == nullptr) return Said("cannot read " + name + ": " + std::strerror(errno));
  fFile = in;
  fOwned = true;
  std::optional<std::string> error = Check(in, "", nullptr, title, checks);
  if (!error) std::rewind(fFile);
  return error;
}

std::optional<std::string> ScriptSource::Check(FILE* in, std::string head, FILE* copy,
                                               const std::string& title, FrameChecks checks) {
  fReadChecks = checks != FrameChecks::kSkip;
  if (copy != nullptr && !head.empty() && std::fwrite(head.data(), 1, head.size(), copy) == 0)
    return Said("cannot keep a copy of " + fName + ": " + std::strerror(errno));
  ScriptReader reader(in, fName, fReadChecks, copy, std::move(head));
  Step step;
  while (reader.Next(step)) {
  }
  fNotice = reader.Notice();
  fEndedEarly = reader.EndedEarly();
  if (reader.Error()) return reader.ReadFailed() ? Said(*reader.Error()) : *reader.Error();
  if (copy != nullptr && (std::fflush(copy) != 0 || std::ferror(copy)))
    return Said("cannot keep a copy of " + fName + ": " + std::strerror(errno ? errno : EIO));
  if (checks == FrameChecks::kVerify && reader.Checks() == 0 && !fEndedEarly)
    return Said(title + " holds no frame checks ('# shown' lines) to verify");
  fTotalFrames = reader.TotalFrames();
  fChecks = reader.Checks();
  return std::nullopt;
}

ScriptReader ScriptSource::Read() {
  std::rewind(fFile);
  return ScriptReader(fFile, fName, fReadChecks);
}

}  // namespace session
