// The page's recording: the session recorder's lines kept in memory, where
// the page reads them to share or save the session, and makes its link
// (web_display.js).
//
// Holds at most kMaxRecordingBytes of script (MemoryRecording.h): past
// that the recording stops, the page is told at once, and what it holds
// still plays back, up to there.
#pragma once

#include <cstddef>
#include <memory>

#include "Display.h"
#include "MemoryRecording.h"
#include "RecordingOutput.h"

namespace web {

// Longest recording the page keeps, its last line included.
constexpr size_t kMaxRecordingBytes = display::kMaxKeptSessionBytes;

// The page's recording, for the recorder (Display::KeptRecording()); the
// page's calls reach it while the program runs. `host` gives the frames
// counted since its last line when the page asks for the recording.
std::unique_ptr<display::RecordingOutput> KeepRecordingInMemory(display::Host& host);

}  // namespace web
