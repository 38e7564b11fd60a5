// The replay tool and session links: a recording's link replays to the
// recording's frames and passes --verify, a link whose frames differ fails
// it, and bad links and link options are refused with a reason, status 2,
// and nothing written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "SessionLink.h"
#include "support/link_bits.h"
#include "support/run_process.h"
#include "support/text.h"

namespace {

// Presses, a drag at fractional points, a burst of presses.
std::string Session() {
  // Totals 137 frames: 2 before the press, 3 at rest, 90 in the drag, 4 after the release, 8 in
  // the burst and 30 to let the picture settle.
  std::string text = "move 10 10\nframes 2\ndown 60.5 150.25\nframes 3\n";
  // The drag gets one frame per move, from (60, 150) to (246.9, 34.3) at i = 89. Its fractional
  // coordinates have to survive recording and linking, or the frames would differ.
  for (int i = 0; i < 90; i++)
    text += "move " + std::to_string(60 + 2.1 * i) + " " + std::to_string(150 - 1.3 * i) +
            "\nframes 1\n";
  text += "up\nframes 4\n";
  // No frame lies between one release and the next press, so from the second press on both fall
  // between the same two frames. The order of events inside a frame has to survive the link too.
  for (int i = 0; i < 8; i++) text += "down " + std::to_string(100 + 9 * i) + " 80\nframes 1\nup\n";
  return text + "frames 30\n";
}

class ReplayLink : public ::testing::Test {
 protected:
  // Starts the tool through env, which first drops any SMIRREL_RECORD inherited from the shell
  // running the tests, so a run records only when `record` names a file. env takes its options
  // first, then assignments, then the program, so the order of the pushes matters.
  ProcessResult Replay(const std::vector<std::string>& args, const std::string& record = "") {
    std::vector<std::string> command = {"/usr/bin/env", "-u", "SMIRREL_RECORD"};
    if (!record.empty()) command.push_back("SMIRREL_RECORD=" + record);
    command.push_back(SMIRREL_REPLAY);
    command.insert(command.end(), args.begin(), args.end());
    return RunProcess(command, fScratch.Path());
  }

  // The link of a recording of Session(), and the frames of that session.
  std::string RecordedLink(const std::string& site = "") {
    // The helper returns a string, so it can use only EXPECT checks: ASSERT returns from the
    // function without a value. After a failure it goes on, and the caller gets whatever link came
    // out.
    EXPECT_TRUE(WriteWholeFile(fScratch / "session.txt", Session()));
    // One run gives both halves of the comparison: live.raw holds the frames as first played, and
    // rec.txt the recording the link is made from. Later checks read both by these names.
    const ProcessResult live =
        Replay({"--raw", fScratch / "live.raw", fScratch / "session.txt"}, fScratch / "rec.txt");
    EXPECT_EQ(live.status, 0) << live.err;
    std::vector<std::string> args = {"--link"};
    if (!site.empty()) args.insert(args.end(), {"--site", site});
    args.push_back(fScratch / "rec.txt");
    const ProcessResult link = Replay(args);
    EXPECT_EQ(link.status, 0) << link.err;
    EXPECT_EQ(link.err, "");
    // Exactly one newline means that the output is the link and its line end, so cutting the last
    // character leaves the bare link. With no output the size wraps round and substr still gives
    // an empty string.
    EXPECT_EQ(std::count(link.out.begin(), link.out.end(), '\n'), 1) << link.out;
    return link.out.substr(0, link.out.size() - 1);
  }

  // The fixture is built anew for each test, so the files of one test are never seen by another.
  ScratchDirectory fScratch;
};

TEST_F(ReplayLink, ARecordingsLinkReplaysToItsFramesAndPassesVerify) {
  const std::string link = RecordedLink();
  // The site of the credits by default.
  const std::string credits = ReadWholeFile(std::string(SMIRREL_SOURCE_DIR) + "/view/credits.json");
  // The match keeps iterators into `credits` rather than copies, so that string has to stay alive
  // and unchanged while `site` is read.
  std::smatch site;
  ASSERT_TRUE(std::regex_search(credits, site, std::regex("\"site\": \"([^\"]+)\"")));
  // The 4 is the length of "#v1.", the mark of the format version that follows the site: a site of
  // 20 characters is compared with the first 24 of the link.
  EXPECT_EQ(link.substr(0, site[1].length() + 4), site[1].str() + "#v1.");
  // Tries the whole address and then the part from '#' on, which must do as a link by itself.
  for (const std::string& form : {link, link.substr(link.find('#'))}) {
    SCOPED_TRACE(form.substr(0, 50));
    const ProcessResult r = Replay({"--verify", "--raw", fScratch / "link.raw", form});
    ASSERT_EQ(r.status, 0) << r.err;
    // The count must not start with 0: a link that had lost its checks would otherwise pass with
    // nothing verified.
    EXPECT_TRUE(std::regex_search(r.err, std::regex("all [1-9][0-9]* frame checks passed")))
        << r.err;
    EXPECT_EQ(ReadWholeFile(fScratch / "link.raw"), ReadWholeFile(fScratch / "live.raw"));
  }
}

// The last frame check of the recording changed: the link carries it, and
// --verify names the step of the link's script where it differs.
TEST_F(ReplayLink, ALinkWhoseFramesDifferFailsVerify) {
  // Called for the rec.txt it leaves behind; the link itself is not needed here.
  RecordedLink();
  std::vector<std::string> lines = Lines(ReadWholeFile(fScratch / "rec.txt"));
  // Searching from the end finds the last check, so the checks before it still hold and only this
  // one can fail. The iterator points into `lines`, so assigning through it changes the line that
  // Join writes out.
  auto last = std::find_if(lines.rbegin(), lines.rend(),
                           [](const std::string& line) { return line.rfind("# shown ", 0) == 0; });
  ASSERT_NE(last, lines.rend());
  *last = "# shown 0123456789abcdef";
  ASSERT_TRUE(WriteWholeFile(fScratch / "changed.txt", Join(lines)));
  const ProcessResult link = Replay({"--link", fScratch / "changed.txt"});
  ASSERT_EQ(link.status, 0) << link.err;
  const ProcessResult r = Replay({"--verify", link.out.substr(0, link.out.size() - 1)});
  EXPECT_EQ(r.status, 3) << r.err;
  // Step, frame number and computed hash are left open, but the recorded hash must be the one
  // planted above, which shows that it travelled through the link. Status 3 tells a failed check
  // from the status 2 of refused input.
  EXPECT_TRUE(std::regex_search(
      r.err, std::regex("\nlink:[0-9]+: after frame [0-9]+ the frame shown is not the one "
                        "recorded \\(hash [0-9a-f]{16}, recorded 0123456789abcdef\\)\n")))
      << r.err;
}

TEST_F(ReplayLink, ALinkIsMadeAgainOnAnotherSite) {
  const std::string link = RecordedLink();
  // The input here is a link, not a script. Only the part before '#' may change: the session after
  // it has to come out character for character the same.
  const ProcessResult r = Replay({"--link", "--site", "http://localhost:8080/smirrel/", link});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "http://localhost:8080/smirrel/" + link.substr(link.find('#')) + "\n");
}

TEST_F(ReplayLink, BadLinksAndOptionsExitTwoAndWriteNothing) {
  const std::string link = RecordedLink("https://example.org/");
  // Without its '#', the fragment starts with "v1.": its first 5 characters are that mark and two
  // of the data, and from character 3 on it is the data alone, ready for another version mark.
  const std::string fragment = link.substr(link.find('#') + 1);
  std::string flipped = link;
  // Picks 'B' where an 'A' stands and 'A' elsewhere, so the character always changes. Both belong
  // to base64url, so the link still decodes and the checksum has to catch it.
  flipped[link.size() / 2] = flipped[link.size() / 2] == 'A' ? 'B' : 'A';
  ASSERT_TRUE(WriteWholeFile(fScratch / "bad.txt", "down 1 2\nframes 3\njump 4 5\n"));
  // Eleven steps of the most frames a step may ask for: a handful of bytes.
  const std::string bomb = "#" + link_bits::FramesLink(11, session::kMaxFramesPerCommand);
  // Keeps the case honest: a link this short can be refused only for what it expands to, not for
  // its own length.
  ASSERT_LT(bomb.size(), 40u);
  std::string unchecked;
  // An empty optional means success here; the text is the reason for a failure. The script has no
  // '# shown' lines, and the result comes without '#', which the case below adds.
  ASSERT_EQ(session::EncodeScriptText("down 1 2\nframes 3\n", "s", unchecked), std::nullopt);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string message;  // a line of standard error, as a pattern
  } const cases[] = {
      {"cut short",
       {link.substr(0, link.size() - 3)},
       "smirrel-replay: link 'https://example\\.org/#v1\\.[^']*\\.\\.\\.': it is cut short: it "
       "holds [0-9]+ of its [0-9]+ bytes"},
      {"cut in its header",
       {"#" + fragment.substr(0, 5)},
       "smirrel-replay: link '#v1\\.[^']*': it is cut short"},
      {"a flipped character",
       {flipped},
       "smirrel-replay: link '[^']*': it is damaged or was changed: its checksum does not match"},
      {"an unknown version",
       {"#v7." + fragment.substr(3)},
       "smirrel-replay: link '#v7\\.[^']*': it is a session of format version 7, which this "
       "version cannot read \\(it reads version 1\\)"},
      {"a bomb",
       {bomb},
       "smirrel-replay: link '#v1\\.[^']*': it expands to more than 5184000 frames, a day at 60 "
       "frames a second, the longest a session may be"},
      {"an empty fragment",
       {"https://example.org/#"},
       "smirrel-replay: link 'https://example\\.org/#': the link holds no session: nothing follows "
       "its '#'"},
      {"no fragment",
       {"https://example.org/"},
       "smirrel-replay: link 'https://example\\.org/': the address has no '#' and so no session"},
      {"not base64",
       {"#v1.SGVsbG8@"},
       "smirrel-replay: link '#v1\\.SGVsbG8@': character 11 of its session, '@', is not base64url "
       "\\(A-Z a-z 0-9 - _\\)"},
      {"a bad script for a link",
       {"--link", "bad.txt"},
       "bad\\.txt:3: unknown command 'jump' \\(expected move, down, up or frames\\)"},
      {"a script that is no file",
       {"--link", "missing.txt"},
       "smirrel-replay: cannot read missing\\.txt: No such file or directory"},
      {"--verify of a link without checks",
       {"--verify", "#" + unchecked},
       "smirrel-replay: the link holds no frame checks \\('# shown' lines\\) to verify"},
      {"--site without --link",
       {"--site", "https://example.org/", "bad.txt"},
       "smirrel-replay: --site goes with --link"},
      {"--link with an output",
       {"--link", "--png", "out.png", "bad.txt"},
       "smirrel-replay: --link replays nothing: it takes no option but --site"},
      {"a bad site",
       {"--link", "--site", "example.org", "bad.txt"},
       "smirrel-replay: --site: 'example\\.org' is not an http:// or https:// address"},
      {"a site with a fragment",
       {"--link", "--site", "https://example.org/#x", "bad.txt"},
       "smirrel-replay: --site: 'https://example\\.org/#x' has a fragment or a query"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    // Gives the replaying cases an output that must not appear. The cases starting with --link or
    // --site are left alone, since another option could bring a different refusal from the one
    // expected.
    if (args[0] != "--link" && args[0] != "--site") args.insert(args.begin(), {"--png", "out.png"});
    // Replaces only arguments that are exactly one of the two file names, so links and sites pass
    // through untouched.
    for (std::string& arg : args)
      if (arg == "bad.txt" || arg == "missing.txt") arg = fScratch / arg;
    const ProcessResult r = Replay(args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.out, "");
    const std::string message =
        std::regex_replace(c.message, std::regex("(bad|missing)\\\\.txt"), ".*/$1\\.txt");
    // The message has to fill a line from start to end. So the link cut in its header must be
    // refused without the byte counts that the first case expects.
    EXPECT_TRUE(std::regex_search(r.err, std::regex("(^|\n)" + message + "\n"))) << r.err;
    EXPECT_FALSE(std::filesystem::exists(fScratch / "out.png"));
  }
}

// Whatever --link prints, the tool takes back: a link too long for one
// argument of a command line goes back in a file or on standard input, to
// the same frames; a script whose link the decoder would refuse gets no
// link, but the decoder's reason.
TEST_F(ReplayLink, WhateverLinkPrintsTheToolTakesBack) {
  // The moves ask for no frames, so the script is long to encode but quick to replay: just 5
  // frames follow, 3 with the button down and 2 after.
  std::string script;
  for (int i = 0; i < 50'000; i++)
    script += "move " + std::to_string(i * 37 % 320) + " " + std::to_string(i * 11 % 200) + "\n";
  script += "down 40 40\nframes 3\nup\nframes 2\n";
  ASSERT_TRUE(WriteWholeFile(fScratch / "long.txt", script));
  const ProcessResult made = Replay({"--link", fScratch / "long.txt"});
  ASSERT_EQ(made.status, 0) << made.err;
  // Linux takes at most 128 KiB in one argument, so past this size the link cannot be handed over
  // on the command line.
  ASSERT_GT(made.out.size(), 128u * 1024);
  // The note goes to standard error, which leaves standard output holding the link alone, fit to
  // be saved as it is.
  EXPECT_NE(made.err.find("note: the link is"), std::string::npos) << made.err;
  EXPECT_NE(made.err.find("give it to smirrel-replay in a file, or on standard input"),
            std::string::npos);
  ASSERT_TRUE(WriteWholeFile(fScratch / "long.link", made.out));
  ASSERT_EQ(Replay({"--png", fScratch / "script.png", fScratch / "long.txt"}).status, 0);
  ASSERT_EQ(Replay({"--png", fScratch / "file.png", fScratch / "long.link"}).status, 0);
  // Replay() cannot set standard input, so this run starts the tool directly, with "-" as the name
  // of the script.
  ProcessSetup fromLink;
  fromLink.stdinPath = fScratch / "long.link";
  const ProcessResult piped =
      RunProcess({SMIRREL_REPLAY, "--png", fScratch / "stdin.png", "-"}, fScratch.Path(), fromLink);
  ASSERT_EQ(piped.status, 0) << piped.err;
  const std::string expected = ReadWholeFile(fScratch / "script.png");
  EXPECT_EQ(ReadWholeFile(fScratch / "file.png"), expected);
  EXPECT_EQ(ReadWholeFile(fScratch / "stdin.png"), expected);

  // A million steps and one: more than a link expands to.
  ASSERT_TRUE(WriteWholeFile(fScratch / "steps.txt", Repeat("frames 0\n", 1'000'001)));
  // Steps of "frames 0" add no frames, so the limit on a session's length is not reached and the
  // limit on steps has to refuse this.
  const ProcessResult refused = Replay({"--link", fScratch / "steps.txt"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "smirrel-replay: " + (fScratch / "steps.txt") +
                             " is too long for a link (it expands to more than 1000000 steps)\n");
}

TEST_F(ReplayLink, TheHelpTellsOfLinks) {
  const ProcessResult r = Replay({"--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* piece : {"--link", "--site URL", "'http://', 'https://' or '#' is a link"})
    EXPECT_NE(r.out.find(piece), std::string::npos) << piece;
}

}  // namespace
