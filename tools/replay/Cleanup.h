// Temporary files and folders that must not outlive the tool, however it
// ends: removed by their owners on the normal path, and by the signal
// handlers installed here when a signal ends the run (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU, abort(), a crash: every one
// whose default is to end the process). The handlers clean up on the
// thread that writes the outputs, whichever thread the signal reached,
// and then end the process by the same signal.
#pragma once

#include <signal.h>

#include <cstdint>
#include <string>

namespace replay {

// Installs the handlers (once) on those of CleanupSignals() that would end
// the tool as it started; a file size limit (SIGXFSZ) is turned into a
// failed write, which the outputs report and clean up after as any other.
void InstallCleanupHandlers();

// The signals whose handlers clean up: to hold off while a temporary is
// made and registered.
const sigset_t& CleanupSignals();

// A slot the handlers look at. Register() publishes a path; Release()
// withdraws it (after the path was renamed or removed). The folder form
// also names the frames written in it so far, which the handlers remove
// before the folder itself.
class CleanupSlot {
 public:
  CleanupSlot() = default;
  ~CleanupSlot() { Release(); }
  CleanupSlot(const CleanupSlot&) = delete;
  CleanupSlot& operator=(const CleanupSlot&) = delete;

  // False when the path is too long or every slot is taken.
  bool RegisterFile(const std::string& path);
  bool RegisterFramesFolder(const std::string& path, int64_t every);
  // A frame about to be written in the folder: the frames that may exist
  // run from the first noted to this one.
  void NoteFrame(int64_t number);
  void Release();

 private:
  int fIndex = -1;
};

// The name of frame `number` inside a frames folder: frame-NNNNNN.png.
std::string FrameFileName(int64_t number);

}  // namespace replay
