#include "WebRecording.h"

#include <emscripten/emscripten.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "SessionLink.h"
#include "kit/Recorder.h"
#include "kit/RecordingOutput.h"

namespace web {
namespace {

constexpr std::string_view kStopped =
    "# recording stopped here: the page keeps at most 4 MiB of a session\n";

class MemoryRecording final : public kit::RecordingOutput {
 public:
  MemoryRecording() { fText.reserve(kMaxRecordingBytes); }

  bool Append(std::string_view lines) override {
    std::lock_guard<std::mutex> lock(fMutex);
    if (fFull) return false;
    if (fText.size() + lines.size() + kStopped.size() > kMaxRecordingBytes) {
      fText.append(kStopped);
      fFull = true;
      gFull.store(true);
      return false;
    }
    fText.append(lines);
    return true;
  }

  void Finish() override {}

  // A copy from malloc for the page: its size and whether the recording is
  // full, as two 32-bit words, then the text.
  char* Copy() {
    std::lock_guard<std::mutex> lock(fMutex);
    const int32_t head[2] = {static_cast<int32_t>(fText.size()), fFull ? 1 : 0};
    char* copy = static_cast<char*>(std::malloc(sizeof head + fText.size()));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, head, sizeof head);
    std::memcpy(copy + sizeof head, fText.data(), fText.size());
    return copy;
  }

  static std::atomic<bool> gFull;

 private:
  std::mutex fMutex;  // the page reads on the browser's thread
  std::string fText;
  bool fFull = false;
};

std::atomic<bool> MemoryRecording::gFull{false};
MemoryRecording* gRecording = nullptr;  // never destroyed, as the recorder keeps it

}  // namespace

void StartRecordingInMemory(const char* program) {
  auto recording = std::make_unique<MemoryRecording>();
  gRecording = recording.get();
  kit::Recorder::Start(std::move(recording), program);
}

}  // namespace web

// The page's calls, on the browser's main thread (web_display.js).
extern "C" {

// The recording so far, the frames counted since its last line included,
// as MemoryRecording::Copy() lays it out, to give back to smirrel_web_free().
// Null before the recording starts or without memory.
EMSCRIPTEN_KEEPALIVE char* smirrel_web_recording_copy() {
  if (web::gRecording == nullptr) return nullptr;
  kit::Recorder::FlushFrames();
  return web::gRecording->Copy();
}

EMSCRIPTEN_KEEPALIVE int32_t smirrel_web_recording_full() {
  return web::MemoryRecording::gFull.load() ? 1 : 0;
}

// The fragment for the `size` bytes of script at `text`, made by the replay
// tool's codec (SessionLink.h), so the page's link for a recording is the
// one `smirrel-replay --link` makes of it; or the reason it has none. A
// block to give back to smirrel_web_free(): 1 for a fragment or 0 for a
// reason, the text's length, as two 32-bit words, then the text.
EMSCRIPTEN_KEEPALIVE char* smirrel_web_link_of(const char* text, int32_t size) {
  std::string fragment;
  const auto reason = replay::EncodeScriptText(
      std::string_view(text, size > 0 ? static_cast<size_t>(size) : 0), "the recording", fragment);
  const std::string& said = reason ? *reason : fragment;
  const int32_t head[2] = {reason ? 0 : 1, static_cast<int32_t>(said.size())};
  char* block = static_cast<char*>(std::malloc(sizeof head + said.size()));
  if (block == nullptr) return nullptr;
  std::memcpy(block, head, sizeof head);
  std::memcpy(block + sizeof head, said.data(), said.size());
  return block;
}

EMSCRIPTEN_KEEPALIVE void* smirrel_web_malloc(size_t size) { return std::malloc(size); }
EMSCRIPTEN_KEEPALIVE void smirrel_web_free(void* pointer) { std::free(pointer); }
}
