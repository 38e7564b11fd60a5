// The recording reader, on any bytes, as --verify and the page's playback
// read a recording: its frame checks read, a cut last line left out only
// in what says it is a recording, and the steps fed to a window frame by
// frame, each check compared with the frame shown.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Playback.h"
#include "ScriptSource.h"
#include "Steps.h"

namespace {

// Frames fed at most: a recording may ask for millions, each one a call.
constexpr int64_t kMostFrames = 1 << 12;

// The window: takes the events, and says when the playback asked for an
// update (whose flush brings the rest of a batch).
class Window final : public session::PointerSink {
 public:
  void Pointer(Action, float, float, bool) override {}
  void Update() override { updateAsked = true; }

  bool updateAsked = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const fuzz::Read read = fuzz::ReadAll(text, true);
  // (A byte order mark may come first.)
  const std::string start =
      text.substr(text.rfind("\xef\xbb\xbf", 0) == 0 ? 3 : 0, sizeof session::kRecordingStart - 1);
  if (read.notice && start != session::kRecordingStart)
    fuzz::Broken("only a recording's cut last line is left out");

  // Played as the tool plays it, to a window of 3 x 2 pixels whose frames
  // differ.
  session::ScriptSource source;
  if (source.Load(text, "fuzz", session::FrameChecks::kRead)) return 0;
  session::Playback playback(source);
  Window window;
  playback.Start(window, 3, 2);
  std::vector<uint8_t> pixels(3 * 2 * 4, 0);
  int64_t frames = 0;
  while (frames < kMostFrames && !playback.Ended()) {
    if (window.updateAsked) {
      window.updateAsked = false;
      playback.Flushed();
      continue;
    }
    pixels[static_cast<size_t>(frames) % pixels.size()]++;
    frames++;
    playback.FrameShown({pixels.data(), 3, 2, 12});
  }
  if (playback.FramesPlayed() != frames) fuzz::Broken("the playback counts the frames shown");
  if (playback.ReadError()) fuzz::Broken("a script checked whole reads again");
  // (The text may be one link, whose script is another.)
  if (frames < kMostFrames && frames != source.TotalFrames())
    fuzz::Broken("the playback shows the frames the script asks for");
  if (playback.Mismatch() && playback.Mismatch()->rfind("fuzz:", 0) != 0)
    fuzz::Broken("a failed check names the script");
  return 0;
}
