// Standard input, output and error, open whatever the caller left.
#pragma once

namespace kit {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// no file opened later takes one of their numbers (and gets the program's
// messages or reads). Before anything else is opened; true when all three
// are open.
bool OpenStandardDescriptors();

}  // namespace kit
