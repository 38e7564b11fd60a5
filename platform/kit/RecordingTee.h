// One recording into two outputs: the file SMIRREL_RECORD names and the
// session the display keeps (Display::KeptRecording), each taking every
// line until it stops on its own.
#pragma once

#include <memory>

#include "RecordingOutput.h"

namespace kit {

// Lines go to both, and to the one left when the other stops taking them
// (it has told of that itself); the recording stops when neither takes
// them any more.
std::unique_ptr<display::RecordingOutput> RecordingTee(
    std::unique_ptr<display::RecordingOutput> first,
    std::unique_ptr<display::RecordingOutput> second);

}  // namespace kit
