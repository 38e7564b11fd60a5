// Session links: a pointer script carried in the fragment of the page's
// address, so a session drawn in one place plays back in any other.
//
//   https://HOST/PATH/#v1.PAYLOAD
//
// The fragment is "v" and the format's version (1), a dot, and the payload
// in base64url without padding (A-Z a-z 0-9 - _). The fragment never
// reaches the host. The payload is bytes:
//
//   varint   the body's length in bytes (7 bits a byte, low first)
//   4 bytes  CRC-32 of the body (IEEE, little-endian)
//   body     a bit stream, low bit of each byte first; numbers of fixed
//            width go low bit first, an Exp-Golomb number v as k zeros and
//            then the k + 1 bits of v + 1, high bit first:
//              Exp-Golomb  the number of steps
//              the x grid, then the y grid: Exp-Golomb 0 to 4 for the
//                grids of step 1, 0.5, 0.25, 0.1 and 0.01 through 0, or 5
//                and its origin a and step s (64-bit IEEE doubles)
//              the steps, then zero bits up to the byte's end
//
// A step starts with its kind: 0 move, 10 frames, 110 frame check,
// 1110 down, 11110 up, 11111 up with a point. A point is x then y, each
// Exp-Golomb coded as the signed change of its grid index n from the last
// point's (zigzag) and the signed distance in float32 steps (zigzag) from
// float(a + s * n) to the coordinate, floats ordered as integers (-0 just
// below +0; the first point's index counts from 0). So every float32
// round-trips exactly, and a pointer that moves across the browser's pixel
// grid costs a few bits a coordinate: the encoder fits the grid to the
// points. A frame count is 1 for "as the last count" (1 at the start), or
// 0 and Exp-Golomb N. A frame check is its 64-bit hash.
//
// The encoder keeps a frame check only where a second (kLinkCheckEvery
// frames) has passed since the last one kept, and always the last one, so
// playback still checks the frames it shows. Comments are not kept.
//
// A 60-second continuous drag (a move every frame) gives a link of about
// 11,000 characters; bench/link_length prints the figures.
//
// The decoder refuses, with a reason, a fragment that is not a session
// link, of another version, cut short, changed (the checksum), or that
// expands past the limits (Limits.h: kMaxLinkChars, kMaxLinkSteps,
// kMaxLinkScriptBytes, and a script's frame limits), which it checks while
// it expands. The encoder takes every step through the same check, and
// refuses a session whose link the decoder would: whatever it writes, the
// decoder reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Limits.h"
#include "Script.h"

namespace session {

// Frames between two frame checks a link keeps.
constexpr int64_t kLinkCheckEvery = 60;
// The version this code writes and reads.
constexpr int kLinkVersion = 1;

// The fragment (without '#') for these steps into `fragment`. Steps of kind
// Shown are the frame checks; they are thinned as above. The reason, the
// one the decoder would give ("it expands to more than 1000000 steps"),
// when the link would go past a limit or the steps are none a script
// gives (a point that is not finite, a negative frame count).
std::optional<std::string> EncodeSessionLink(const std::vector<Step>& steps, std::string& fragment);

// The fragment for what `reader` reads (a reader of frame checks, for the
// link to keep them), called `name`. The error is the reader's for a bad
// script ("NAME:LINE: reason"), or "NAME is too long for a link (reason)".
std::optional<std::string> EncodeScript(ScriptReader& reader, const std::string& name,
                                        std::string& fragment);

// The same for a script's text (as the page has it).
std::optional<std::string> EncodeScriptText(std::string_view text, const std::string& name,
                                            std::string& fragment);

// The script text of a link: `link` is a whole address (what follows its
// first '#' is read) or a fragment, with or without its '#'. The text is a
// valid script, one step a line ("# shown HASH" for a frame check), so the
// line numbers of playback messages count steps. On error, the reason (no
// name, no trailing period), e.g. "the link is cut short".
std::optional<std::string> DecodeSessionLink(std::string_view link, std::string& script);

// Whether a command-line argument is a link rather than a file name: it
// starts with "http://", "https://" or "#".
bool IsSessionLink(std::string_view argument);

// The page's address for links: an http:// or https:// address without a
// fragment, query, spaces or control characters. The reason if not.
std::optional<std::string> CheckSiteAddress(std::string_view site);

// The link: the site's address (a '/' added to a bare host), '#', the
// fragment.
std::string SessionLinkAddress(std::string_view site, std::string_view fragment);

}  // namespace session
