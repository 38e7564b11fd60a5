// The recording's file output (SMIRREL_RECORD=FILE), written by a thread of
// its own.
#pragma once

#include <memory>
#include <string>

#include "RecordingOutput.h"

namespace kit {

// Opens `path` for a recording, made anew, and starts the thread that
// writes it: a full disk, a stalled pipe or a slow file then never holds up
// the caller. When it stops taking lines it says so once on standard
// error. Refused (the reason, for one line) when another program records
// into the same file or when no program reads a FIFO. `program` names this
// program in its messages.
std::unique_ptr<display::RecordingOutput> OpenRecordingFile(const std::string& path,
                                                            const std::string& program,
                                                            std::string& reason);

}  // namespace kit
