// The page's recording: the session recorder's lines kept in memory, where
// the page reads them to share or save the session, and makes its link
// (web_display.js).
//
// Holds at most kMaxRecordingBytes of script, reserved up front so that
// taking a line never allocates. A line that would not fit stops the
// recording: it ends with a line that says so, the page is told at once,
// and what it holds still plays back, up to there.
#pragma once

#include <cstddef>
#include <memory>

#include "Display.h"
#include "RecordingOutput.h"

namespace web {

// Longest recording the page keeps, its last line included.
constexpr size_t kMaxRecordingBytes = 4u << 20;

// The page's recording, for the recorder (Display::KeptRecording()); the
// page's calls reach it while the program runs. `host` gives the frames
// counted since its last line when the page asks for the recording.
std::unique_ptr<display::RecordingOutput> KeepRecordingInMemory(display::Host& host);

}  // namespace web
