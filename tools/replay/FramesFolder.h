// An output folder of frames, written beside its name, which it takes only
// once it is whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Cleanup.h"

namespace replay {

// A folder of frame-NNNNNN.png files, written as a new folder beside its
// name. The name may be missing or an empty folder, which the new one
// replaces; a folder that holds anything is refused, so frames of two runs
// never mix.
class FramesFolder {
 public:
  FramesFolder() = default;
  ~FramesFolder();
  FramesFolder(const FramesFolder&) = delete;
  FramesFolder& operator=(const FramesFolder&) = delete;

  std::optional<std::string> Open(const std::string& path, int64_t every);
  std::optional<std::string> Write(int64_t number, const uint8_t* frame);
  std::optional<std::string> Publish();
  bool IsOpen() const { return !fTemporary.empty(); }
  // Removes the unfinished folder and its frames.
  void Discard();

 private:
  std::string fTarget;
  std::string fTemporary;
  int64_t fEvery = 1;
  int64_t fFirst = 0;  // the first frame written, 0 before it
  int64_t fLast = 0;
  CleanupSlot fSlot;
};

}  // namespace replay
