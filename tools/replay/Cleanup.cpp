#include "Cleanup.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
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

void OnSignal(int signal) {
  // Hands the signal to the writing thread, which runs this handler between
  // two of its own steps. Where that thread has ended, the cleanup is ours.
  const pid_t writer = gWriter.load();
  if (writer != 0 && writer != gettid() && tgkill(getpid(), writer, signal) == 0) return;
  for (Slot& slot : gSlots)
    if (slot.used.load()) RemoveSlot(slot);
  // Ends as the signal would have, so the caller sees how the run ended.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigaction(signal, &action, nullptr);
  raise(signal);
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

void InstallCleanupHandlers() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signal);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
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
