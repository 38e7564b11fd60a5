// An output file written beside its name, which takes the name only once
// it is whole: a run that fails or is interrupted leaves the file system as
// it found it.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "Cleanup.h"

namespace replay {

// A file that appears under its name only once Publish() succeeds. A name
// that is a symbolic link is written through: the link stays and its
// target is replaced. A file replaced keeps its permissions.
class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile();  // removes the unfinished file
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // The reason on failure.
  std::optional<std::string> Open(const std::string& path);
  FILE* Stream() const { return fStream; }
  // Where the bytes go until Publish(); the name itself for a device.
  const std::string& WritePath() const { return fTemporary.empty() ? fTarget : fTemporary; }
  // Flushes and closes the stream, keeping the file unpublished.
  std::optional<std::string> Finish();
  // Renames the finished file into place.
  std::optional<std::string> Publish();
  bool IsOpen() const { return fOpen; }
  // Removes the unfinished file.
  void Discard();

 private:
  std::string fTarget;
  std::string fTemporary;  // "" when written in place
  FILE* fStream = nullptr;
  bool fOpen = false;
  CleanupSlot fSlot;
};

}  // namespace replay
