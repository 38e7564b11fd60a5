// The checks of a clip before the replay starts: that it keeps a frame,
// whether it keeps the session's pace, and what it is expected to cost,
// which a clip beyond the tool's bounds must be told to take (--large).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ClipEncoder.h"
#include "Outputs.h"

namespace replay {

// Checks the clip of `options` (its range already that of the session of
// `total` frames, called `name`; `ranged` when a range was asked) and
// says on standard error what the user must know: nothing is printed with
// `quiet` but errors. The exit status when the clip is refused, or nothing.
std::optional<int> CheckClip(ClipFormat format, const ReplayOptions& options, int64_t total,
                             bool large, bool quiet, const std::string& name, bool ranged);

}  // namespace replay
