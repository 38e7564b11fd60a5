// Opening an output that is written in place: a device, a pipe or a FIFO
// that the name stands for, which renaming over would replace.
#pragma once

#include <cstdio>
#include <string>

namespace replay {

// The stream that writes `path`, or null with errno set. A FIFO that no
// program reads yet is waited for, and the wait said first in one line on
// standard error, so that the run never hangs without a word; any signal
// that ends the tool ends the wait.
FILE* OpenInPlace(const std::string& path);

}  // namespace replay
