// The recording reader, on any bytes, as --verify and the page's playback
// read a recording: its frame checks read, a cut last line left out only
// in what says it is a recording, and the steps fed to a window frame by
// frame, each check compared with the frame shown.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Display.h"
#include "ScriptFeed.h"
#include "Steps.h"

namespace {

// Frames fed at most: a recording may ask for millions, each one a call.
constexpr int64_t kMostFrames = 1 << 12;

class NoWindow final : public display::Host {
 public:
  void PostPointer(display::WindowId, uint32, BPoint, uint32) override {}
  void PostCloseRequest(display::WindowId) override {}
  void PostUpdate(display::WindowId) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const fuzz::Read read = fuzz::ReadAll(text, true);
  // (A byte order mark may come first.)
  const std::string start =
      text.substr(text.rfind("\xef\xbb\xbf", 0) == 0 ? 3 : 0, sizeof replay::kRecordingStart - 1);
  if (read.notice && start != replay::kRecordingStart)
    fuzz::Broken("only a recording's cut last line is left out");

  // Fed as the tool's driver feeds it, to a window of 3 x 2 pixels whose
  // frames differ.
  FILE* in = text.empty() ? std::fopen("/dev/null", "rb")
                          : fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
  replay::ScriptReader reader(in, "fuzz", true);
  replay::ScriptFeed feed("fuzz");
  NoWindow host;
  feed.Start(host, 1, 3, 2);
  std::vector<uint8> pixels(3 * 2 * 4, 0);
  int64_t frames = 0;
  while (frames < kMostFrames && feed.Advance(reader)) {
    if (feed.Flushed()) continue;
    do {
      pixels[static_cast<size_t>(frames) % pixels.size()]++;
      frames++;
    } while (!feed.FrameShown({pixels.data(), 3, 2, 12}, true) && frames < kMostFrames);
  }
  std::fclose(in);
  if (feed.Frames() != frames) fuzz::Broken("the feed counts the frames shown");
  if (frames < kMostFrames && frames != read.totalFrames)
    fuzz::Broken("the feed shows the frames the script asks for");
  if (feed.Mismatch() && feed.Mismatch()->rfind("fuzz:", 0) != 0)
    fuzz::Broken("a failed check names the script");
  return 0;
}
