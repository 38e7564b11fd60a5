// The report shown when the window closes: the average frame rate and the
// credits.
#pragma once

#include <cstddef>

#include "SupportDefs.h"

constexpr size_t kReportSize = 1000;   // the report text's buffer
constexpr size_t kHomePageSize = 200;  // the browser argument's buffer

// The figure shown for `frames` frames in `elapsed` microseconds: the rate
// truncated toward zero (599 frames in 10 s give 59). 0 when no time has
// passed; saturated at the ends of the 32-bit range.
int32 ReportedFrameRate(int32 frames, bigtime_t elapsed);

// Writes the report into `text` (kReportSize bytes): the rate line, the
// credit line, the mail line and an empty line, then the sentence.
void FormatClosingReport(char (&text)[kReportSize], int32 rate);
