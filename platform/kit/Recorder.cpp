#include "kit/Recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "AppDefs.h"
#include "FrameHash.h"
#include "Script.h"
#include "kit/RecordingFile.h"
#include "kit/WindowInternals.h"

namespace kit {
namespace {

struct RecorderState {
  std::mutex mutex;                               // guards everything below
  display::RecordingOutput* output = nullptr;     // while lines are taken
  display::RecordingOutput* finishing = nullptr;  // what the end of the process finishes
  bool finished = false;
  pid_t process = 0;             // a forked copy of the program records nothing
  display::WindowId window = 0;  // the window recorded, once one showed anything
  int64_t pending = 0;           // frames finished and not yet written
  bool shownSince = false;       // a frame finished since the last hash written
  bool hashed = false;           // a frame shown has been hashed:
  uint64_t shownHash = 0;        // the last, when its window's
  uint64_t hashedDrawn = 0;      // pixelsDrawn was this
  int64_t framesWritten = 0;     // in the recording, and its bytes: a
  int64_t bytesWritten = 0;      // session's limits (Limits.h) bound both
  std::string program;
  std::string limitLine;  // the last line once they are reached
};

std::atomic<bool> gActive{false};

// Never destroyed: exit handlers may run while other threads still report.
RecorderState& State() {
  static RecorderState* state = new RecorderState;
  return *state;
}

bool Recorded(RecorderState& state, const WindowInternals& window) {
  if (state.output == nullptr || state.process != getpid()) return false;
  if (state.window == 0) state.window = window.id;
  return state.window == window.id;
}

void Stop(RecorderState& state) {
  state.output = nullptr;
  gActive.store(false, std::memory_order_relaxed);
}

// Ends the recording where the session is as long as a session may be: a
// longer one would play back nowhere.
void StopAtLimit(RecorderState& state) {
  state.output->Append(state.limitLine);
  Stop(state);
  std::fprintf(stderr, "%s: the session is as long as a session may be (%s); recording stopped\n",
               state.program.c_str(), session::kMaxSessionSaid);
}

void Write(RecorderState& state, const char* text, size_t size) {
  if (state.output == nullptr) return;
  // What it writes, a reader takes: the last line keeps within the limit.
  const int64_t after = state.bytesWritten + static_cast<int64_t>(size);
  if (after + static_cast<int64_t>(state.limitLine.size()) > session::kMaxSessionBytes)
    return StopAtLimit(state);
  state.bytesWritten = after;
  if (!state.output->Append(std::string_view(text, size))) Stop(state);
}

// Appends the frames counted, if any, and counts from zero again.
size_t FormatPendingFrames(RecorderState& state, char* out, size_t room) {
  size_t used = 0;
  if (state.pending > 0) {
    session::Step frames{session::Step::Kind::Frames};
    frames.frames = state.pending;
    used += session::FormatStep(frames, out, room);
  }
  state.framesWritten += state.pending;
  state.pending = 0;
  return used;
}

// Appends the frames counted and, if one was shown since, the hash of the
// last.
size_t FormatFrames(RecorderState& state, char* out, size_t room) {
  size_t used = FormatPendingFrames(state, out, room);
  if (state.shownSince) {
    session::Step shown{session::Step::Kind::Shown};
    shown.hash = state.shownHash;
    used += session::FormatStep(shown, out + used, room - used);
  }
  state.shownSince = false;
  return used;
}

void WritePending(RecorderState& state) {
  char text[session::kMaxStepLineBytes];
  const size_t size = FormatPendingFrames(state, text, sizeof text);
  if (size > 0) Write(state, text, size);
}

// Runs `record` with the state locked, when a recording runs and `window`
// is the one recorded: what every hook does first.
template <typename Record>
void IfRecorded(const WindowInternals& window, Record&& record) {
  if (!gActive.load(std::memory_order_relaxed)) return;
  RecorderState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (Recorded(state, window)) record(state);
}

// Every end of the process but SIGKILL's comes here: exit() anywhere, and
// quick_exit() when the display went away or a signal ended the program.
// The frames counted so far are kept, the recording says that it ended
// without the close, and what is queued is written. The lock is only tried for a while: this may
// run in a signal handler that interrupted its holder.
void FlushAtExit() {
  RecorderState& state = State();
  std::unique_lock<std::mutex> lock(state.mutex, std::defer_lock);
  for (int tries = 0; !lock.try_lock(); tries++) {
    if (tries == 200) return;
    usleep(1000);
  }
  if (state.finishing == nullptr || state.finished || state.process != getpid()) return;
  if (state.output != nullptr) {
    // The frames counted with the check of the last, as at an event, so
    // that a recording that ended before any event still verifies.
    char text[2 * session::kMaxStepLineBytes + sizeof session::kRecordingEnded];
    size_t used = FormatFrames(state, text, sizeof text);
    used += std::snprintf(text + used, sizeof text - used, "%s\n", session::kRecordingEnded);
    Write(state, text, used);
    Stop(state);
  }
  state.finished = true;
  state.finishing->Finish();
}

}  // namespace

std::optional<std::string> Recorder::Start(const std::string& path, const char* program) {
  std::string reason;
  std::unique_ptr<display::RecordingOutput> output = OpenRecordingFile(path, program, reason);
  if (output == nullptr) return reason;
  Start(std::move(output), program);
  return std::nullopt;
}

void Recorder::Start(std::unique_ptr<display::RecordingOutput> output, const char* program) {
  RecorderState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  // Kept to the end of the process, as the thread of a file output may
  // still be writing it then; one started before (a test's) too.
  static auto* retired = new std::vector<display::RecordingOutput*>;
  if (state.finishing != nullptr) retired->push_back(state.finishing);
  state.output = state.finishing = output.release();
  state.finished = false;
  state.process = getpid();
  state.window = 0;
  state.pending = 0;
  state.shownSince = false;
  state.hashed = false;
  state.framesWritten = 0;
  state.bytesWritten = 0;
  state.program = program;
  state.limitLine = std::string(session::kRecordingStopped) +
                    "the session is as long as a session may be, " + session::kMaxSessionSaid +
                    "\n";
  const std::time_t now = std::time(nullptr);
  std::tm utc;
  char when[32] = "an unknown time";
  if (gmtime_r(&now, &utc) != nullptr)
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", &utc);
  char header[512];
  const int size =
      std::snprintf(header, sizeof header,
                    "%s%s, recorded on %s.\n"
                    "# 'smirrel-replay FILE' plays it back frame for frame; with --verify it\n"
                    "# also checks each frame shown against its '# shown' hash.\n",
                    session::kRecordingStart, program, when);
  Write(state, header, static_cast<size_t>(size));
  static const bool kAtExit = [] {
    std::atexit(FlushAtExit);
#ifndef __EMSCRIPTEN__
    // The desktop display's end when it goes away or on SIGTERM (the
    // web's C library has no quick_exit).
    std::at_quick_exit(FlushAtExit);
#endif
    return true;
  }();
  (void)kAtExit;
  gActive.store(state.output != nullptr, std::memory_order_relaxed);
}

void Recorder::PointerDispatched(const WindowInternals& window, uint32 what, BPoint where) {
  IfRecorded(window, [&](RecorderState& state) {
    char text[4 * session::kMaxStepLineBytes];
    size_t used = FormatFrames(state, text, sizeof text);
    session::Step event{what == B_MOUSE_DOWN ? session::Step::Kind::Down
                        : what == B_MOUSE_UP ? session::Step::Kind::Up
                                             : session::Step::Kind::Move};
    event.x = where.x;
    event.y = where.y;
    event.hasPoint = true;
    if (std::isfinite(where.x) && std::isfinite(where.y))
      used += session::FormatStep(event, text + used, sizeof text - used);
    else
      used += std::snprintf(text + used, sizeof text - used,
                            "# a %s at a point no script can give was left out\n",
                            what == B_MOUSE_DOWN ? "down"
                            : what == B_MOUSE_UP ? "up"
                                                 : "move");
    Write(state, text, used);
  });
}

void Recorder::FrameSynced(const WindowInternals& window) {
  IfRecorded(window, [&](RecorderState& state) {
    // Taken while the window is locked, for whenever the frames are
    // written: at the end of the process the window may be drawing. Again
    // only when the pixels may have changed: an idle window costs nothing.
    if (!state.hashed || state.hashedDrawn != window.pixelsDrawn) {
      state.shownHash =
          session::FrameHash({window.pixels.data(), window.width, window.height, window.width * 4});
      state.hashedDrawn = window.pixelsDrawn;
      state.hashed = true;
    }
    state.shownSince = true;
    if (state.framesWritten + ++state.pending >= session::kMaxSessionFrames) {
      char text[2 * session::kMaxStepLineBytes];
      const size_t used = FormatFrames(state, text, sizeof text);
      Write(state, text, used);
      if (state.output != nullptr) StopAtLimit(state);
    } else if (state.pending >= kFlushFrames) {
      WritePending(state);
    }
  });
}

void Recorder::FlushFrames() {
  if (!gActive.load(std::memory_order_relaxed)) return;
  RecorderState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.output != nullptr && state.process == getpid()) WritePending(state);
}

void Recorder::Checkpoint(const WindowInternals& window) {
  IfRecorded(window, [&](RecorderState& state) {
    char text[2 * session::kMaxStepLineBytes];
    const size_t used = FormatFrames(state, text, sizeof text);
    if (used > 0) Write(state, text, used);
  });
}

void Recorder::Closing(const WindowInternals& window) {
  IfRecorded(window, [&](RecorderState& state) {
    char text[3 * session::kMaxStepLineBytes];
    size_t used = FormatFrames(state, text, sizeof text);
    used += std::snprintf(text + used, sizeof text - used, "# closed\n");
    Write(state, text, used);
    Stop(state);
  });
}

}  // namespace kit
