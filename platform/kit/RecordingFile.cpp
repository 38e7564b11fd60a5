// The recording's file, written by a thread of its own.
//
// Lines wait in a bounded backlog that the writer thread drains, so the
// window and render threads only ever copy bytes: a reader that stops, a
// slow disk or a full one never holds up a frame, the close box or a
// signal. (Non-blocking writes alone would not do: they do not exist for
// regular files.) When the backlog fills, the file gets one last line that
// says so and nothing after it. The writer writes whole lines at most
// PIPE_BUF bytes at a time, without blocking, so a pipe takes each write
// whole or not at all and the writer can always be told to end;
// when a regular file fails mid-write (a full disk, a size limit), the cut
// line is taken back off its end.
#include "kit/RecordingFile.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "Script.h"

namespace kit {
namespace {

// Hours of drawing at the usual pace, and a few seconds of a pointer
// moving without a pause.
constexpr size_t kBacklog = 256 * 1024;
// How long the end of the process waits for the backlog to be written.
constexpr auto kFinishWait = std::chrono::milliseconds(500);
// How long opening a FIFO waits for a program to read it.
constexpr int kFifoWaitMs = 1000;

class RecordingFile final : public display::RecordingOutput {
 public:
  RecordingFile(int fd, bool regular, std::string path, std::string program)
      : fFd(fd), fRegular(regular), fPath(std::move(path)), fProgram(std::move(program)) {
    fStopLine = std::string(session::kRecordingStopped) + fPath + " could not keep up\n";
    fQueued.reserve(kBacklog);
    fWriting.reserve(kBacklog);
    // The writer takes no signal: they stay with the threads that handle
    // them, and a broken pipe or a size limit shows as a failed write.
    sigset_t all, was;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &was);
    fWriter = std::thread([this] { WriteLoop(); });
    pthread_sigmask(SIG_SETMASK, &was, nullptr);
  }

  ~RecordingFile() override {
    {
      std::lock_guard<std::mutex> lock(fMutex);
      fQuit = true;
      fWake.notify_one();
    }
    fWriter.join();
    close(fFd);
  }

  bool Append(std::string_view lines) override {
    std::unique_lock<std::mutex> lock(fMutex);
    if (fStopped) return false;
    if (fQueued.size() + lines.size() + fStopLine.size() > kBacklog) {
      fQueued += fStopLine;
      fStopped = true;
      fWake.notify_one();
      lock.unlock();
      std::fprintf(stderr, "%s: the recording %s cannot keep up; recording stopped\n",
                   fProgram.c_str(), fPath.c_str());
      return false;
    }
    fQueued += lines;
    fWake.notify_one();
    return true;
  }

  void Finish() override {
    std::unique_lock<std::mutex> lock(fMutex);
    const bool drained = fDrained.wait_for(
        lock, kFinishWait, [this] { return fFailed || (fQueued.empty() && !fBusy); });
    if (!drained) {
      fStopped = true;
      lock.unlock();
      std::fprintf(stderr,
                   "%s: the recording %s did not take its last lines in time; "
                   "recording stopped\n",
                   fProgram.c_str(), fPath.c_str());
    }
  }

 private:
  void WriteLoop() {
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(fMutex);
        fBusy = false;
        fDrained.notify_all();
        fWake.wait(lock, [this] { return fQuit || !fQueued.empty(); });
        if (fQuit) return;
        fQueued.swap(fWriting);
        fBusy = true;
      }
      const bool written = WriteAll(fWriting);
      fWriting.clear();
      if (!written) {
        std::unique_lock<std::mutex> lock(fMutex);
        fStopped = fFailed = true;
        fBusy = false;
        fDrained.notify_all();
        // Ends with the output, as a thread that is joined.
        fWake.wait(lock, [this] { return fQuit; });
        return;
      }
    }
  }

  bool WriteAll(const std::string& text) {
    size_t at = 0;
    while (at < text.size()) {
      // Up to the last line end that fits in one pipe write.
      size_t size = text.size() - at;
      if (size > PIPE_BUF) {
        const size_t end = text.rfind('\n', at + PIPE_BUF - 1);
        size = end != std::string::npos && end >= at ? end + 1 - at : PIPE_BUF;
      }
      const ssize_t written = write(fFd, text.data() + at, size);
      if (written < 0 && errno == EINTR) continue;
      if (written < 0 && errno == EAGAIN) {
        // A pipe that is full: wait for room, looking out for the end.
        pollfd room{fFd, POLLOUT, 0};
        poll(&room, 1, 100);
        std::lock_guard<std::mutex> lock(fMutex);
        if (fQuit) return false;
        continue;
      }
      if (written <= 0) {
        Fail(written < 0 ? errno : ENOSPC);
        return false;
      }
      const size_t end = text.rfind('\n', at + static_cast<size_t>(written) - 1);
      if (end != std::string::npos && end >= at) fWhole = fOffset + (end + 1 - at);
      fOffset += static_cast<size_t>(written);
      at += static_cast<size_t>(written);
    }
    return true;
  }

  void Fail(int error) {
    // A line cut by the failure goes: the file ends with whole lines.
    if (fRegular && fOffset != fWhole) {
      [[maybe_unused]] const int cut = ftruncate(fFd, static_cast<off_t>(fWhole));
    }
    std::fprintf(stderr, "%s: cannot write the recording %s: %s; recording stopped\n",
                 fProgram.c_str(), fPath.c_str(), std::strerror(error));
  }

  const int fFd;  // open as long as the output: its lock lasts as long
  const bool fRegular;
  const std::string fPath;
  const std::string fProgram;
  std::string fStopLine;
  // The writer thread's alone.
  std::string fWriting;
  size_t fOffset = 0;  // bytes written
  size_t fWhole = 0;   // bytes written up to the last whole line

  std::mutex fMutex;  // guards what follows
  std::condition_variable fWake;
  std::condition_variable fDrained;
  std::string fQueued;
  bool fBusy = false;     // the writer has lines in hand
  bool fStopped = false;  // no more lines are taken
  bool fFailed = false;   // the file refused a write
  bool fQuit = false;     // the output goes: the writer ends
  std::thread fWriter;    // last: it starts when everything else is set
};

int OpenForWriting(const std::string& path) {
  // Non-blocking, so that a FIFO nobody reads fails at once (ENXIO) instead
  // of holding the program before its window; a program that is about to
  // read it gets a moment.
  for (int waited = 0;; waited += 20) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != ENXIO || waited >= kFifoWaitMs) return fd;
    usleep(20 * 1000);
  }
}

}  // namespace

std::unique_ptr<display::RecordingOutput> OpenRecordingFile(const std::string& path,
                                                            const std::string& program,
                                                            std::string& reason) {
  const int fd = OpenForWriting(path);
  if (fd < 0) {
    reason = errno == ENXIO ? "it is a FIFO that no program reads" : std::strerror(errno);
    return nullptr;
  }
  auto refuse = [&](std::string why) {
    reason = std::move(why);
    close(fd);
    return nullptr;
  };
  struct stat status;
  if (fstat(fd, &status) != 0) return refuse(std::strerror(errno));
  const bool regular = S_ISREG(status.st_mode);
  if (regular) {
    // Taken before the file is emptied: a second program recording here
    // would otherwise mix its lines into the first one's.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
      return refuse(errno == EWOULDBLOCK ? "another program is recording into it"
                                         : std::strerror(errno));
    if (ftruncate(fd, 0) != 0) return refuse(std::strerror(errno));
  }
  return std::make_unique<RecordingFile>(fd, regular, path, program);
}

}  // namespace kit
