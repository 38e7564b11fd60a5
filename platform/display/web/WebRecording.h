// The page's recording: the session recorder's lines kept in memory, where
// the page reads them to share or save the session, and makes its link
// (web_display.js).
//
// Holds at most kMaxBytes of script, reserved up front so that taking a
// line never allocates. A line that would not fit stops the recording: it
// ends with a line that says so, and what it holds still plays back, up to
// there.
#pragma once

#include <cstddef>

namespace web {

// Longest recording the page keeps, its last line included.
constexpr size_t kMaxRecordingBytes = 4u << 20;

// Main thread, before the first window shows anything: the recorder's
// lines go to memory from now on.
void StartRecordingInMemory(const char* program);

}  // namespace web
