// A session to play: checked whole before it is played, then read again
// from its start as often as asked. It is a script file, standard input, a
// link, or a script's text in memory; a file (or standard input) whose
// content is one link is read as that link, so a link too long for a
// command line still goes wherever a script goes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "Script.h"

namespace session {

// What becomes of a script's frame checks ('# shown' lines): left out,
// read as steps, or read and required (a script without any is refused:
// there is nothing to verify; but a recording without any that ended early,
// EndedEarly(), is not, as its program may have ended before it had one).
enum class FrameChecks { kSkip, kRead, kVerify };

class ScriptSource {
 public:
  // `program` starts the messages that name no line ("smirrel-replay:
  // cannot read x.txt: ..."); empty, they start with what they are about.
  explicit ScriptSource(std::string program = "") : fProgram(std::move(program)) {}
  ~ScriptSource();
  ScriptSource(const ScriptSource&) = delete;
  ScriptSource& operator=(const ScriptSource&) = delete;

  // Each of these reads the session whole and checks it: the message to
  // give when it cannot be read or is bad ("NAME:LINE: reason" for a bad
  // line), or nothing.

  // The file at `path`, or standard input for "-". Standard input and
  // other streams that cannot be read twice are kept in an unnamed
  // temporary file as they are read, which the session's limit bounds.
  std::optional<std::string> Open(const std::string& path, FrameChecks checks);
  // A link as given (IsSessionLink: a whole address, or its fragment): its
  // script, named "link" in messages.
  std::optional<std::string> OpenLink(const std::string& link, FrameChecks checks);
  // `text`, a script or one link, called `name` (a file's bytes, say).
  std::optional<std::string> Load(std::string text, const std::string& name, FrameChecks checks);

  // What messages call the script: its path, "<stdin>", "link", "link in
  // PATH" or the name given.
  const std::string& Name() const { return fName; }
  int64_t TotalFrames() const { return fTotalFrames; }
  int64_t Checks() const { return fChecks; }
  bool ReadsChecks() const { return fReadChecks; }
  // The reader's notice of a cut last line, if any.
  const std::optional<std::string>& Notice() const { return fNotice; }
  // The session is a recording that ended early (ScriptReader::EndedEarly).
  bool EndedEarly() const { return fEndedEarly; }
  // A reader from the first step again. Only after a successful open.
  ScriptReader Read();

 private:
  // Reads what `in` holds (`head` of it read already) as a script, or as
  // the link it is; takes `in` over.
  std::optional<std::string> ReadWhole(FILE* in, bool owned, bool seekable, std::string head,
                                       FrameChecks checks);
  // Checks the script in memory (fText), called `name`.
  std::optional<std::string> ReadText(const std::string& name, const std::string& title,
                                      FrameChecks checks);
  // Checks the script `in`, from its start, with `head` read of it already.
  std::optional<std::string> Check(FILE* in, std::string head, FILE* copy, const std::string& title,
                                   FrameChecks checks);
  std::string Said(const std::string& sentence) const;

  std::string fProgram;
  FILE* fFile = nullptr;
  bool fOwned = false;
  std::string fText;  // the script, when it is held in memory
  std::string fName;
  bool fReadChecks = false;
  int64_t fTotalFrames = 0;
  int64_t fChecks = 0;
  bool fEndedEarly = false;
  std::optional<std::string> fNotice;
};

}  // namespace session
