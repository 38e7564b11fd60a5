/*
 * Cuts the program's path after its last slash and makes that the working directory.
 */
#include "ProgramDirectory.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

bool ProgramDirectory(const char* argv0, char (&directory)[kDirectoryBufferSize]) {
  if (argv0 == nullptr) return false;
  const int length = std::snprintf(directory, sizeof directory, "%s\n", argv0);
  // A path that did not fit whole would give a wrong directory.
  if (length < 0 || static_cast<size_t>(length) >= sizeof directory) return false;
  // For "/a/b" the scan stops at directory + 3, leaving "/a/"; keeping the slash lets "/b" give
  // the root, "/".
  for (char* end = directory + length; end > directory; end--) {
    if (end[-1] == '/') {
      *end = '\0';
      return true;
    }
  }
  return false;
}

void ChangeToProgramDirectory(const char* argv0) {
  char directory[kDirectoryBufferSize];
  if (ProgramDirectory(argv0, directory)) (void)!chdir(directory);
}
