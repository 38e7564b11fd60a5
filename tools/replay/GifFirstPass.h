// The first of a GIF clip's two replays: the one that counts the colours
// of the frames the clip takes and makes its palette, before the second
// replay encodes them on it (Outputs.h, GifPalette.h).
#pragma once

#include "GifPalette.h"
#include "Outputs.h"
#include "ScriptSource.h"

namespace replay {

// Replays `script` in a child process, running the program with
// `runProgram` over the headless display, and counts the colours of every
// frame the clip of `options` takes into `result`: the program is
// deterministic, so these are the very frames the second replay encodes.
// Writes nothing. False when that replay failed.
bool MakeGifPalette(session::ScriptSource& script, const ReplayOptions& options,
                    void (*runProgram)(), session::GifPalette& result);

}  // namespace replay
