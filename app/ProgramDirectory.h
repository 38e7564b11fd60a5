// Where the program file lives, from its own path.
#pragma once

#include <cstddef>

constexpr size_t kDirectoryBufferSize = 300;

// Fills `directory` with argv[0] up to and including its last '/': the
// program's directory. False, with nothing to change to, when the path has
// no '/' or does not fit the buffer together with a line feed (more than
// 298 characters), or is null.
bool ProgramDirectory(const char* argv0, char (&directory)[kDirectoryBufferSize]);

// Changes the working directory to the program's directory, if it has one;
// otherwise leaves it. The result of chdir is not examined.
void ChangeToProgramDirectory(const char* argv0);
