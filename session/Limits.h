// How much of a session every reader and writer of one takes: the script
// reader, the link codec and whoever keeps a session. In one place, so that
// what one of them writes, the others read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace session {

// Frames of one `frames` command, and of a whole session.
constexpr int64_t kMaxFramesPerCommand = 10'000'000;
constexpr int64_t kMaxFramesInAll = 100'000'000;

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
