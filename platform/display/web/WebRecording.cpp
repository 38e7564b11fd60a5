#include "WebRecording.h"

#include <emscripten/emscripten.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "SessionLink.h"

extern "C" {
// web_display.js: the recording has reached its limit. Returns at once.
void smirrel_web_recording_full();
}

namespace web {
namespace {

const std::string kStopped = "# recording stopped here: the page keeps at most " +
                             std::to_string(kMaxRecordingBytes >> 20) + " MiB of a session\n";

class MemoryRecording final : public display::RecordingOutput {
 public:
  MemoryRecording() { fText.reserve(kMaxRecordingBytes); }

  bool Append(std::string_view lines) override {
    std::lock_guard<std::mutex> lock(fMutex);
    if (fFull) return false;
    if (fText.size() + lines.size() + kStopped.size() > kMaxRecordingBytes) {
      fText.append(kStopped);
      fFull = true;
      // The page says so once, now.
      smirrel_web_recording_full();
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

 private:
  std::mutex fMutex;  // the page reads on the browser's thread
  std::string fText;
  bool fFull = false;
};

MemoryRecording* gRecording = nullptr;  // never destroyed, as the recorder keeps it
display::Host* gHost = nullptr;

}  // namespace

std::unique_ptr<display::RecordingOutput> KeepRecordingInMemory(display::Host& host) {
  auto recording = std::make_unique<MemoryRecording>();
  gRecording = recording.get();
  gHost = &host;
  return recording;
}

}  // namespace web

// The page's calls, on the browser's main thread (web_display.js).
extern "C" {

// The recording so far, the frames counted since its last line included,
// as MemoryRecording::Copy() lays it out, to give back to smirrel_web_free().
// Null before the recording starts or without memory.
EMSCRIPTEN_KEEPALIVE char* smirrel_web_recording_copy() {
  if (web::gRecording == nullptr) return nullptr;
  web::gHost->FlushRecording();
  return web::gRecording->Copy();
}

// The fragment for the `size` bytes of script at `text`, made by the
// sessions' codec (SessionLink.h), so the page's link for a recording is the
// one `smirrel-replay --link` makes of it; or the reason it has none. A
// block to give back to smirrel_web_free(): 1 for a fragment or 0 for a
// reason, the text's length, as two 32-bit words, then the text.
EMSCRIPTEN_KEEPALIVE char* smirrel_web_link_of(const char* text, int32_t size) {
  std::string fragment;
  const auto reason = session::EncodeScriptText(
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
