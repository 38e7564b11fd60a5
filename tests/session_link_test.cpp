// Tests of session links: scripts come back step for step with every float
// bit kept, frame checks are thinned as promised, every build writes the
// same link, and bad links are refused with their reason, never with a bad
// script.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "SessionLink.h"
#include "support/link_bits.h"

namespace {

using session::Step;

// The steps read before the reader stopped, with its error. Without an error the whole script was
// read.
struct Read {
  std::vector<Step> steps;
  std::optional<std::string> error;
};

Read ReadScript(std::string text) {
  Read result;
  FILE* in =
      text.empty() ? std::fopen("/dev/null", "rb") : fmemopen(text.data(), text.size(), "rb");
  session::ScriptReader reader(in, "s", true);
  for (Step step; reader.Next(step);) result.steps.push_back(step);
  result.error = reader.Error();
  std::fclose(in);
  return result;
}

std::string Fragment(const std::string& script) {
  std::string fragment;
  const std::optional<std::string> error = session::EncodeScriptText(script, "s", fragment);
  EXPECT_EQ(error, std::nullopt);
  return fragment;
}

std::string Decode(const std::string& link) {
  std::string script;
  const std::optional<std::string> error = session::DecodeSessionLink(link, script);
  EXPECT_EQ(error, std::nullopt) << link.substr(0, 80);
  return script;
}

uint32_t Bits(float value) {
  uint32_t bits;
  // Copying the bytes reads the pattern without breaking the aliasing rules. 0 and -0 compare
  // equal as floats but give 00000000 and 80000000 here.
  std::memcpy(&bits, &value, 4);
  return bits;
}

// A step as text with its floats' bit patterns, so that -0 against 0 or
// one float step shows.
std::string Describe(const Step& step) {
  // With a one-digit kind and a frame count of 20 characters, the longest a 64-bit number takes,
  // the text is 86 characters, so it is not cut.
  char text[96];
  std::snprintf(text, sizeof text, "kind %d x %08x y %08x point %d frames %lld hash %016llx",
                static_cast<int>(step.kind), Bits(step.x), Bits(step.y), step.hasPoint,
                static_cast<long long>(step.frames), static_cast<unsigned long long>(step.hash));
  return text;
}

// Encoding drops some frame checks on purpose, so two scripts can be compared step for step only
// once the checks are taken out of both.
std::vector<std::string> WithoutChecks(const std::vector<Step>& steps) {
  std::vector<std::string> described;
  for (const Step& step : steps)
    if (step.kind != Step::Kind::Shown) described.push_back(Describe(step));
  return described;
}

// What the page records when the pointer crosses a canvas of `cssWidth` CSS
// pixels at `left`: a move a frame, at whole client pixels.
std::string BrowserDrag(int frames, double left, double cssWidth, bool checks) {
  std::string text = "down 10 10\n";
  char line[96];
  for (int i = 0; i < frames; i++) {
    // x swings between 5% and 95% of the width and y between 10% and 90% of the height. The
    // divisors 37 and 23 give them different periods, so the path does not simply retrace one
    // loop.
    const double clientX = std::round(left + cssWidth * (0.5 + 0.45 * std::sin(i / 37.0)));
    const double clientY = std::round(40 + cssWidth * 0.625 * (0.5 + 0.4 * std::cos(i / 23.0)));
    // Back from client pixels to the 320 by 200 canvas. With left 11.5 and width 957, frame 0 has
    // clientX 490, and 478.5 * 320 / 957 is 160. Neighbouring client pixels lie 320 / 957 apart,
    // so the coordinates fall on a regular grid that is rarely whole.
    const float x = static_cast<float>((clientX - left) * 320 / cssWidth);
    const float y = static_cast<float>((clientY - 40) * 200 / (cssWidth * 0.625));
    // Nine significant digits are enough to read the same float back. The check stands after its
    // frames line, so it speaks of the frame just run.
    std::snprintf(line, sizeof line, "frames 1\n%smove %.9g %.9g\n",
                  checks ? "# shown 00000000000000ff\n" : "", x, y);
    text += line;
  }
  return text + "up\nframes 30\n";
}

TEST(SessionLink, ScriptsComeBackStepForStep) {
  struct Case {
    const char* name;
    std::string script;
  } const cases[] = {
      {"empty", ""},
      {"comments only", "# nothing\n\n"},
      {"whole coordinates", "move 60 150\ndown 60 150\nframes 5\nmove 100 120\nframes 5\nup\n"},
      {"every command", "down 1.5 2.25\nframes 0\nup 3 4\nframes 5184000\nup\nmove 0.1 199.9\n"},
      {"float edges",
       "move -0 0\nmove 0 -0\nmove 1e-45 -1.17549435e-38\n"
       "move 3.40282347e+38 -3.40282347e+38\nmove -1e30 7\nframes 1\n"},
      {"browser drag", BrowserDrag(400, 11.5, 957, false)},
      {"browser drag with a far point", BrowserDrag(50, 3.2, 1000.8, false) + "move 1e30 -5e-40\n" +
                                            BrowserDrag(50, 3.2, 1000.8, false)},
      {"frame counts", "frames 1\nframes 1\nframes 7\nframes 7\nframes 1\nframes 3000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Read original = ReadScript(c.script);
    ASSERT_EQ(original.error, std::nullopt);
    const Read decoded = ReadScript(Decode(Fragment(c.script)));
    ASSERT_EQ(decoded.error, std::nullopt);
    EXPECT_EQ(WithoutChecks(decoded.steps), WithoutChecks(original.steps));
  }
}

// Checks are kept where a second has passed since the last one kept, and
// the last; the first is kept too.
TEST(SessionLink, FrameChecksAreKeptOnceASecondAndTheLast) {
  std::string script;
  char line[64];
  for (int frame = 1; frame <= 200; frame++) {
    // The hash is the frame's own number, so a check that survives tells which frame it was made
    // for.
    std::snprintf(line, sizeof line, "frames 1\n# shown %016x\n", frame);
    script += line;
  }
  // More steps follow the last check, so it has to be found as the last check and not as the last
  // step.
  script += "move 5 5\nframes 20\nmove 6 6\n";
  std::vector<std::pair<int, uint64_t>> checks;  // frame, hash
  int frame = 0;
  const Read decoded = ReadScript(Decode(Fragment(script)));
  ASSERT_EQ(decoded.error, std::nullopt);
  for (const Step& step : decoded.steps) {
    // Adding up the decoded frames gives each check's place in the decoded script, to be held
    // against the number in its hash.
    if (step.kind == Step::Kind::Frames) frame += static_cast<int>(step.frames);
    if (step.kind == Step::Kind::Shown) checks.emplace_back(frame, step.hash);
  }
  // From frame 1 a check is kept every 60 frames: 61, 121, 181. The next would be 241, past the
  // end, so 200 is there only as the last one.
  EXPECT_EQ(checks, (std::vector<std::pair<int, uint64_t>>{
                        {1, 1}, {61, 61}, {121, 121}, {181, 181}, {200, 200}}));
  // 200 single frames and the closing 20: thinning drops checks, never frames.
  EXPECT_EQ(frame, 220);
}

// The page and the tool must write the same link for one script: the
// fitted grid's arithmetic included.
TEST(SessionLink, EveryBuildWritesTheSameLink) {
  // The links are written out in full because two encodings made by the same build would agree
  // even where builds differ. Any change to the bytes written shows up here.
  EXPECT_EQ(Fragment(BrowserDrag(12, 11.5, 957, true)),
            "v1.cCSpmrLwMgAAsPI2LIgfJR2cyzmz6p-DGrwAAAElun8AAAAAAAAAAGkD-HMhAZjthQQA5OloIQEA6U9aHA"
            "AwLK6FBABMNpOFBAAs4LOFBAC1OltIAODpxFxIAOAMhlgcAHDBjNj9AwAAAAAAAEACAGFr1Bf4");
  EXPECT_EQ(Fragment("move 60 150\ndown 60 150\nframes 5\n# shown 0123456789abcdef\nup\n"),
            "v1.ECrTloJswDNA2vdhe29eTTwrGgl4");
}

TEST(SessionLink, ALinkIsReadFromAWholeAddressOrItsFragment) {
  // This script is already in the form the decoder writes, so the text itself can be compared, not
  // just its steps.
  const std::string fragment = Fragment("down 5 6\nframes 3\nup\n");
  for (const std::string& link : {"https://example.org/smirrel/#" + fragment,
                                  "http://localhost:8080/#" + fragment, "#" + fragment, fragment})
    EXPECT_EQ(Decode(link), "down 5 6\nframes 3\nup\n") << link;
}

// A minute of dragging in the browser, a move and a frame check a frame,
// fits in a link of at most 20,000 characters with the page's address.
TEST(SessionLink, AMinuteOfDraggingFitsInALink) {
  const std::string drag = BrowserDrag(3600, 11.5, 957, true);
  const std::string link =
      session::SessionLinkAddress("https://smirrel.example.org/play/", Fragment(drag));
  EXPECT_LE(link.size(), 20000u);
  EXPECT_EQ(WithoutChecks(ReadScript(Decode(link)).steps), WithoutChecks(ReadScript(drag).steps));
}

Step FramesStep(int64_t frames) {
  Step step{Step::Kind::Frames};
  step.frames = frames;
  return step;
}

Step MoveStep(float x, float y) {
  Step step{Step::Kind::Move};
  step.x = x;
  step.y = y;
  return step;
}

// At each limit of a link, what the decoder takes the encoder writes; one
// step past it, the encoder refuses with the reason the decoder gives for
// such a link (made by hand: no encoder writes one).
TEST(SessionLink, TheEncoderRefusesWhatTheDecoderWould) {
  char line[session::kMaxStepLineBytes];
  const size_t moveBytes = session::FormatStep(MoveStep(-1e6f, -1e6f), line, sizeof line);
  const int64_t movesThatFit = static_cast<int64_t>(session::kMaxLinkScriptBytes / moveBytes);
  struct Case {
    const char* name;
    std::vector<Step> atLimit;
    std::vector<Step> past;
    std::string pastLink;  // a link of `past`
    std::string reason;
  } const cases[] = {
      {"steps", std::vector<Step>(session::kMaxLinkSteps, FramesStep(1)),
       std::vector<Step>(session::kMaxLinkSteps + 1, FramesStep(1)),
       link_bits::FramesLink(session::kMaxLinkSteps + 1, 1),
       "it expands to more than 1000000 steps"},
      {"frames in all", std::vector<Step>(2, FramesStep(session::kMaxSessionFrames / 2)),
       std::vector<Step>(2, FramesStep(session::kMaxFramesPerCommand)),
       link_bits::FramesLink(2, session::kMaxFramesPerCommand),
       "it expands to more than 5184000 frames, a day at 60 frames a second, the longest a session "
       "may be"},
      {"frames in a step",
       {FramesStep(session::kMaxFramesPerCommand)},
       {FramesStep(session::kMaxFramesPerCommand + 1)},
       link_bits::FramesLink(1, session::kMaxFramesPerCommand + 1),
       "it asks for 5184001 frames in one step (at most 5184000)"},
      {"bytes of script", std::vector<Step>(movesThatFit, MoveStep(-1e6f, -1e6f)),
       std::vector<Step>(movesThatFit + 1, MoveStep(-1e6f, -1e6f)),
       link_bits::MovesLink(movesThatFit + 1, -1000000),
       "it expands to more than 16777216 bytes of script"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string fragment, script;
    ASSERT_EQ(session::EncodeSessionLink(c.atLimit, fragment), std::nullopt);
    EXPECT_EQ(session::DecodeSessionLink(fragment, script), std::nullopt);
    EXPECT_EQ(session::EncodeSessionLink(c.past, fragment), c.reason);
    EXPECT_TRUE(fragment.empty());
    EXPECT_EQ(session::DecodeSessionLink(c.pastLink, script), c.reason);
  }
  // A link longer than the decoder takes, of a session inside every other
  // limit: points that no grid fits cost many bits.
  std::mt19937 random(7);
  std::vector<Step> scattered;
  while (scattered.size() < 100'000) {
    const uint32_t bits[2] = {static_cast<uint32_t>(random() & 0x7f7fffffu),
                              static_cast<uint32_t>(random() & 0x7f7fffffu)};
    float x, y;
    std::memcpy(&x, &bits[0], 4);
    std::memcpy(&y, &bits[1], 4);
    scattered.push_back(MoveStep(x, y));
  }
  std::string fragment;
  EXPECT_EQ(session::EncodeSessionLink(scattered, fragment),
            "it is longer than 1048576 characters");
  std::string script;
  EXPECT_EQ(session::DecodeSessionLink("v1." + std::string(session::kMaxLinkChars, 'A'), script),
            "it is longer than 1048576 characters");
  // Steps no script gives are no link either.
  EXPECT_EQ(session::EncodeSessionLink({MoveStep(NAN, 1)}, fragment),
            "it has a point that is no number");
  EXPECT_EQ(session::EncodeSessionLink({FramesStep(-1)}, fragment),
            "it asks for a negative number of frames");
}

// Whatever the encoder writes, the decoder reads back to the same steps:
// random sessions of every kind of step, with points of every finite float
// and on browser-like grids, and frame counts up to the limits.
TEST(SessionLink, WhateverEncodesDecodes) {
  std::mt19937_64 random(2026);
  auto anyFloat = [&]() {
    switch (random() % 4) {
      case 0: {  // any finite float, denormals and -0 included
        uint32_t bits;
        do bits = static_cast<uint32_t>(random());
        while ((bits & 0x7f800000u) == 0x7f800000u);
        float value;
        std::memcpy(&value, &bits, 4);
        return value;
      }
      case 1:  // a browser's fractional grid
        return static_cast<float>(static_cast<double>(random() % 1000) * 320 / 957.0);
      case 2:
        return static_cast<float>(static_cast<int>(random() % 400) - 40);
      default:
        return static_cast<float>(random() % 3201) / 10;
    }
  };
  int encoded = 0, refused = 0;
  for (int round = 0; round < 400; round++) {
    const size_t count = round % 50 == 0 ? 20'000 : random() % 300;
    const bool huge = round % 7 == 0;
    std::vector<Step> steps;
    for (size_t i = 0; i < count; i++) {
      Step step{static_cast<Step::Kind>(random() % 5)};
      if (step.kind == Step::Kind::Move || step.kind == Step::Kind::Down ||
          (step.kind == Step::Kind::Up && (step.hasPoint = random() % 2))) {
        step.x = anyFloat();
        step.y = anyFloat();
      }
      if (step.kind == Step::Kind::Frames)
        step.frames = huge ? static_cast<int64_t>(random() % (session::kMaxFramesPerCommand + 1))
                           : static_cast<int64_t>(random() % 4);
      if (step.kind == Step::Kind::Shown) step.hash = random();
      steps.push_back(step);
    }
    std::string fragment;
    if (session::EncodeSessionLink(steps, fragment)) {
      refused++;
      continue;
    }
    encoded++;
    std::string script;
    ASSERT_EQ(session::DecodeSessionLink(fragment, script), std::nullopt) << "round " << round;
    const Read decoded = ReadScript(script);
    ASSERT_EQ(decoded.error, std::nullopt) << "round " << round;
    EXPECT_EQ(WithoutChecks(decoded.steps), WithoutChecks(steps)) << "round " << round;
  }
  // Both sides of the limits were reached.
  EXPECT_GT(encoded, 300);
  EXPECT_GT(refused, 0);
}

TEST(SessionLink, BadLinksAreRefusedWithTheirReason) {
  std::string good;
  for (int i = 0; i < 40; i++) good += "move " + std::to_string(i * 3) + ".5 17\nframes 2\n";
  const std::string fragment = Fragment(good);
  ASSERT_GT(fragment.size(), 60u);
  std::string flipped = fragment;
  flipped[30] = flipped[30] == 'A' ? 'B' : 'A';
  std::string notBase64 = fragment;
  notBase64[20] = '*';
  struct Case {
    const char* name;
    std::string link;
    std::string reason;  // how it starts
  } const cases[] = {
      {"empty fragment", "https://example.org/#", "the link holds no session"},
      {"a lone '#'", "#", "the link holds no session"},
      {"an address without a fragment", "https://example.org/play/", "the address has no '#'"},
      {"not a session", "#hello", "it is not a Smirrel session"},
      {"no version number", "#v.AAAA", "it is not a Smirrel session"},
      {"unknown version", "#v2." + fragment.substr(3), "it is a session of format version 2,"},
      {"a far later version", "#v10.AAAA", "it is a session of format version 10,"},
      {"cut after the version", "#v1.", "it is cut short"},
      {"cut in its header", "#" + fragment.substr(0, 6), "it is cut short"},
      {"cut in half", "#" + fragment.substr(0, fragment.size() / 2), "it is cut short: it holds"},
      {"cut by one character", "#" + fragment.substr(0, fragment.size() - 1),
       "it is cut short: it holds"},
      {"a flipped character", "#" + flipped, "it is damaged or was changed: its checksum"},
      {"bytes after its end", "#" + fragment + "AAAA", "it is damaged: it goes on after its end"},
      {"not base64url", "#" + notBase64, "character 21 of its session, '*', is not base64url"},
      {"padded base64", "#" + fragment + "==", "character"},
      {"longer than any link", "#v1." + std::string(session::kMaxLinkChars, 'A'),
       "it is longer than 1048576 characters"},
      {"a bomb of frames", "#" + link_bits::FramesLink(11, session::kMaxFramesPerCommand),
       "it expands to more than 5184000 frames, a day at 60 frames a second, the longest a session "
       "may be"},
      {"too many frames in one step",
       "#" + link_bits::FramesLink(1, session::kMaxFramesPerCommand + 1),
       "it asks for 5184001 frames in one step"},
      {"a bomb of steps", "#" + link_bits::FramesLink(session::kMaxLinkSteps + 1, 1),
       "it expands to more than 1000000 steps"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string script = "stale";
    const std::optional<std::string> error = session::DecodeSessionLink(c.link, script);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->substr(0, c.reason.size()), c.reason) << *error;
    EXPECT_EQ(script, "");
  }
}

// Whichever character of a link's session is changed into another of
// base64url's, the link is refused in the same words: in its length, its
// checksum, its body or the unused bits of its last character.
TEST(SessionLink, AChangedCharacterIsSaidInOneSentence) {
  std::string good;
  for (int i = 0; i < 300; i++) good += "move " + std::to_string(i % 97) + " 17\nframes 2\n";
  const std::string fragment = Fragment(good);
  ASSERT_GT(fragment.size(), 40u);
  for (size_t at = 3; at < fragment.size(); at++) {
    for (const char other : {'A', 'B', 'g', '_'}) {
      if (fragment[at] == other) continue;
      std::string changed = fragment;
      changed[at] = other;
      std::string script;
      EXPECT_EQ(session::DecodeSessionLink("#" + changed, script),
                "it is damaged or was changed: its checksum does not match")
          << "character " << at + 1 << " made '" << other << "'";
    }
  }
}

TEST(SessionLink, ACharacterNotOfBase64UrlIsQuotedWhole) {
  const struct {
    std::string link;
    std::string reason;
  } cases[] = {
      {"#v1.AB<script>", "character 6 of its session, '<', is not base64url"},
      {"#v1.AB%3C", "character 6 of its session, '%', is not base64url"},
      {"#v1.A\xc3\xa9", "character 5 of its session, '\\xc3\\xa9', is not base64url"},
      {"#v1.A\xe2\x82", "character 5 of its session, '\\xe2\\x82', is not base64url"},
      {"#v1.A\x80", "character 5 of its session, '\\x80', is not base64url"},
  };
  for (const auto& c : cases) {
    std::string script;
    const auto error = session::DecodeSessionLink(c.link, script);
    ASSERT_TRUE(error.has_value()) << c.link;
    EXPECT_EQ(error->substr(0, c.reason.size()), c.reason);
  }
}

// Hand-made payloads with a right checksum, and every cut and changed
// character of a good link: refused, or a script the reader takes.
// True when the link gave a script, which must then be valid.
bool RefusedOrValid(const std::string& link) {
  std::string script;
  if (session::DecodeSessionLink(link, script)) {
    EXPECT_EQ(script, "");
    return false;
  }
  EXPECT_EQ(ReadScript(script).error, std::nullopt) << link;
  return true;
}

TEST(SessionLink, DamagedLinksNeverGiveABadScript) {
  std::mt19937 random(2026);
  int scripts = 0;
  for (int i = 0; i < 3000; i++) {
    std::vector<uint8_t> body(1 + random() % (i % 3 == 2 ? 48 : 6));
    for (uint8_t& byte : body) byte = static_cast<uint8_t>(random());
    // Mostly one or three steps on plain grids, so that random steps are
    // read: the low bits 0 1 0 1 1 and 0 0 1 0 0 1 1.
    if (i % 3 == 0) body[0] = static_cast<uint8_t>((body[0] & 0xe0) | 0x1a);
    if (i % 3 == 1) body[0] = static_cast<uint8_t>((body[0] & 0x80) | 0x64);
    scripts += RefusedOrValid(link_bits::Fragment(body));
  }
  EXPECT_GT(scripts, 50);  // random steps did reach the script
  const std::string fragment = Fragment(BrowserDrag(30, 11.5, 957, true));
  for (size_t cut = 0; cut < fragment.size(); cut++) RefusedOrValid(fragment.substr(0, cut));
  for (size_t at = 0; at < fragment.size(); at++) {
    std::string changed = fragment;
    changed[at] = changed[at] == 'z' ? '0' : 'z';
    RefusedOrValid(changed);
  }
}

TEST(SessionLink, SiteAddresses) {
  struct Case {
    const char* site;
    std::optional<std::string> reason;
  } const cases[] = {
      {"https://smirrel.example.org/play/", std::nullopt},
      {"http://localhost:8080", std::nullopt},
      {"ftp://example.org/", "'ftp://example.org/' is not an http:// or https:// address"},
      {"example.org", "'example.org' is not an http:// or https:// address"},
      {"https://", "'https://' names no host"},
      {"https:///play/", "'https:///play/' names no host"},
      {"https://example.org/#x", "'https://example.org/#x' has a fragment or a query"},
      {"https://example.org/?q", "'https://example.org/?q' has a fragment or a query"},
      {"https://exa mple.org/",
       "'https://exa mple.org/' holds a space, a control character or "
       "a non-ASCII byte"},
  };
  for (const Case& c : cases) EXPECT_EQ(session::CheckSiteAddress(c.site), c.reason) << c.site;
  EXPECT_EQ(session::SessionLinkAddress("https://example.org", "v1.A"),
            "https://example.org/#v1.A");
  EXPECT_EQ(session::SessionLinkAddress("https://example.org/s/index.html", "v1.A"),
            "https://example.org/s/index.html#v1.A");
}

TEST(SessionLink, ArgumentsThatAreLinks) {
  for (const char* link : {"https://example.org/#v1.A", "http://localhost/#v1.A", "#v1.A", "#"})
    EXPECT_TRUE(session::IsSessionLink(link)) << link;
  for (const char* path : {"session.txt", "-", "./#v1.A", "https", "http:/x", "v1.A"})
    EXPECT_FALSE(session::IsSessionLink(path)) << path;
}

}  // namespace
