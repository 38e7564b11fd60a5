// The hash that recordings hold of a frame shown (a "# shown" line), and
// that the replay tool and the page check a replayed frame against.
#pragma once

#include <cstdint>

#include "PixelView.h"

namespace session {

// Of the content's size and its pixels: any changed byte changes it. Cheap
// enough to take at every event.
uint64_t FrameHash(const PixelView& pixels);

// Of a window's content before its first frame: every byte 0.
uint64_t ClearedFrameHash(int32_t width, int32_t height);

}  // namespace session
