#include "Cleanup.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace replay {

namespace {

constexpr int kSlots = 8;
constexpr size_t kPathBytes = 4096;

// Written by the main thread before `used` is set, read by the handler
// only while it is set.
struct Slot {
  std::atomic<bool> used{false};
  bool folder = false;
  int64_t every = 1;
  std::atomic<int64_t> firstFrame{0};  // 0 before the first
  std::atomic<int64_t> lastFrame{0};
  char path[kPathBytes];
};

Slot gSlots[kSlots];
std::atomic<bool> gClaimed[kSlots];

// The thread that last registered, released or wrote into a slot. The
// signal may land on any thread; the cleanup runs on this one, so that it
// never races a frame file being created beside it.
std::atomic<pid_t> gWriter{0};

void NoteWriter() { gWriter.store(gettid()); }

// frame-NNNNNN.png without snprintf, which a handler may not call.
size_t FormatFrameName(int64_t number, char* out) {
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number > 0);
  while (count < 6) digits[count++] = '0';
  size_t n = 0;
  for (const char* c = "frame-"; *c; c++) out[n++] = *c;
  while (count > 0) out[n++] = digits[--count];
  for (const char* c = ".png"; *c; c++) out[n++] = *c;
  out[n] = '\0';
  return n;
}

void RemoveSlot(Slot& slot) {
  if (!slot.folder) {
    unlink(slot.path);
    return;
  }
  char name[kPathBytes + 32];
  const size_t length = std::strlen(slot.path);
  std::memcpy(name, slot.path, length);
  name[length] = '/';
  const int64_t first = slot.firstFrame.load();
  const int64_t last = slot.lastFrame.load();
  for (int64_t number = first; first > 0 && number <= last; number += slot.every) {
    FormatFrameName(number, name + length + 1);
    unlink(name);
  }
  rmdir(slot.path);
}

// Signals a thread's own fault raises (bad memory, a bad instruction).
bool IsFault(int signal) {
  return signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE ||
         signal == SIGTRAP || signal == SIGSYS;
}

void OnSignal(int signal, siginfo_t* info, void*) {
  // Hands the signal to the writing thread, which runs this handler between
  // two of its own steps; but one this thread raised itself (abort(), a
  // fault) is its own, as it cannot go on. Where the writer has ended, the
  // cleanup is ours.
  const int savedErrno = errno;
  const bool own = info->si_code == SI_TKILL ||
                   (IsFault(signal) && info->si_code > 0 && info->si_code != SI_KERNEL);
  const pid_t writer = gWriter.load();
  if (!own && writer != 0 && writer != gettid() && tgkill(getpid(), writer, signal) == 0) {
    errno = savedErrno;
    return;
  }
  for (Slot& slot : gSlots)
    if (slot.used.load()) RemoveSlot(slot);
  // Ends as the signal would have, so the caller sees how the run ended:
  // the signal raised again comes as soon as this handler returns.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigaction(signal, &action, nullptr);
  raise(signal);
  errno = savedErrno;
}

int Claim(const std::string& path) {
  if (path.size() >= kPathBytes) return -1;
  for (int i = 0; i < kSlots; i++) {
    bool expected = false;
    if (gClaimed[i].compare_exchange_strong(expected, true)) {
      std::memcpy(gSlots[i].path, path.c_str(), path.size() + 1);
      return i;
    }
  }
  return -1;
}

}  // namespace

const sigset_t& CleanupSignals() {
  static const sigset_t signals = [] {
    sigset_t set;
    sigemptyset(&set);
    // Every signal whose default ends the process, but SIGKILL (which
    // cannot be caught), and SIGPIPE and SIGXFSZ, which the tool takes as
    // the failed writes they come with.
    for (int signal : {SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,   SIGALRM,
                       SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,   SIGPWR,  SIGSTKFLT, SIGABRT,
                       SIGSEGV,   SIGBUS,  SIGILL,  SIGFPE,  SIGTRAP, SIGSYS})
      sigaddset(&set, signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; signal++) sigaddset(&set, signal);
    return set;
  }();
  return signals;
}

void InstallCleanupHandlers() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_sigaction = OnSignal;
    action.sa_flags = SA_SIGINFO;
    action.sa_mask = CleanupSignals();
    for (int signal = 1; signal < NSIG; signal++) {
      // A signal that does not end the tool as it starts is left as it is:
      // one ignored (nohup, a job in the background) stays ignored, and one
      // a library before main() took (a sanitizer's, a profiler's) stays
      // the library's.
      struct sigaction before {};
      if (sigismember(&CleanupSignals(), signal) == 1 && sigaction(signal, nullptr, &before) == 0 &&
          !(before.sa_flags & SA_SIGINFO) && before.sa_handler == SIG_DFL)
        sigaction(signal, &action, nullptr);
    }
    signal(SIGXFSZ, SIG_IGN);
    return true;
  }();
  (void)installed;
}

bool CleanupSlot::RegisterFile(const std::string& path) {
  Release();
  NoteWriter();
  fIndex = Claim(path);
  if (fIndex < 0) return false;
  gSlots[fIndex].folder = false;
  gSlots[fIndex].used.store(true);
  return true;
}

bool CleanupSlot::RegisterFramesFolder(const std::string& path, int64_t every) {
  Release();
  NoteWriter();
  fIndex = Claim(path);
  if (fIndex < 0) return false;
  gSlots[fIndex].folder = true;
  gSlots[fIndex].every = every;
  gSlots[fIndex].firstFrame.store(0);
  gSlots[fIndex].lastFrame.store(0);
  gSlots[fIndex].used.store(true);
  return true;
}

void CleanupSlot::NoteFrame(int64_t number) {
  if (fIndex < 0) return;
  NoteWriter();
  if (gSlots[fIndex].firstFrame.load() == 0) gSlots[fIndex].firstFrame.store(number);
  gSlots[fIndex].lastFrame.store(number);
}

void CleanupSlot::Release() {
  if (fIndex < 0) return;
  NoteWriter();
  gSlots[fIndex].used.store(false);
  gClaimed[fIndex].store(false);
  fIndex = -1;
}

std::string FrameFileName(int64_t number) {
  char name[40];
  FormatFrameName(number, name);
  return name;
}

}  // namespace replay
