// How much of a session every reader and writer of one takes: the script
// reader, the link codec and whoever keeps a session. In one place, so that
// what one of them writes, the others read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace session {

// The longest session: a day of frames at the desktop's 60 a second, far
// past any real one. A session is its frames and the steps between them,
// so its script holds at most a step line (the longest, kMaxStepLineBytes)
// for each of those frames. Every reader counts both as it reads (a script
// file, standard input, a link, the page's file) and refuses a session
// that goes past either before any frame is played; whatever the steps,
// what a reader reads or keeps is bounded. The recorder stops there, so
// whatever it writes plays back.
constexpr int64_t kMaxSessionFrames = int64_t{24} * 60 * 60 * 60;
constexpr size_t kMaxStepLineBytes = 64;  // its line end included (FormatStep)
constexpr int64_t kMaxSessionBytes = kMaxSessionFrames * static_cast<int64_t>(kMaxStepLineBytes);
// How messages and the help say it.
constexpr char kMaxSessionSaid[] = "a day at 60 frames a second, the longest a session may be";

// Frames of one `frames` command: as many as a session holds.
constexpr int64_t kMaxFramesPerCommand = kMaxSessionFrames;

// Longest token of a script line that the reader keeps; a longer one is
// refused as too long.
constexpr size_t kMaxTokenBytes = 1024;
// Longest script line: far beyond any good line, and read in a blink.
constexpr int64_t kMaxLineBytes = 16 * 1024 * 1024;

// A link's fragment, in characters, and what it may expand to: steps, and
// bytes of script text (SessionLink.h).
constexpr size_t kMaxLinkChars = 1 << 20;
constexpr int64_t kMaxLinkSteps = 1'000'000;
constexpr size_t kMaxLinkScriptBytes = 16 << 20;
// The page's address that a link starts with (CheckSiteAddress).
constexpr size_t kMaxSiteChars = 2000;

}  // namespace session
