// Starting another program that goes its own way: no SDL here.
#pragma once

#include <string>
#include <vector>

namespace display {

// Starts `words[0]`, looked up on PATH, with the rest as its arguments, and
// does not wait for it. It starts with no signal blocked or ignored, in a
// process group of its own (a Ctrl+C meant for us leaves it alone), and is
// reaped when it ends. False if it could not be started.
bool StartDetached(std::vector<std::string> words);

}  // namespace display
