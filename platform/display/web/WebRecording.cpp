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

display::MemoryRecording* gRecording = nullptr;  // never destroyed, as the recorder keeps it
display::Host* gHost = nullptr;

}  // namespace

std::unique_ptr<display::RecordingOutput> KeepRecordingInMemory(display::Host& host) {
  // The page says so once, when it fills.
  auto recording =
      std::make_unique<display::MemoryRecording>("the page", [] { smirrel_web_recording_full(); });
  gRecording = recording.get();
  gHost = &host;
  return recording;
}

}  // namespace web

// The page's calls, on the browser's main thread (web_display.js).
extern "C" {

// The recording so far, the frames counted since its last line included,
// laid out as below, to give back to smirrel_web_free().
// Null before the recording starts or without memory.
EMSCRIPTEN_KEEPALIVE char* smirrel_web_recording_copy() {
  if (web::gRecording == nullptr) return nullptr;
  web::gHost->FlushRecording();
  // Its size and whether it is full, as two 32-bit words, then the text.
  const display::MemoryRecording::Kept kept = web::gRecording->Copy();
  const int32_t head[2] = {static_cast<int32_t>(kept.text.size()), kept.full ? 1 : 0};
  char* copy = static_cast<char*>(std::malloc(sizeof head + kept.text.size()));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, head, sizeof head);
  std::memcpy(copy + sizeof head, kept.text.data(), kept.text.size());
  return copy;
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
