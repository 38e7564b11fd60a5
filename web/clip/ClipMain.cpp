// The page's clip maker: the program replays a session unpaced over the
// headless display, and every frame the clip takes goes to an encoder, as
// the replay tool makes its clips. It runs in a worker of its own
// (clip-worker.js), which hands it the job and takes what it makes.
//
// Three kinds of run: the frames of an MP4, handed to the worker's video
// encoder one at a time (the render thread waits while the encoder is
// behind, so memory holds a few frames at most); the count of a GIF's
// colours, which makes its palette; and the GIF on that palette, written
// here and handed over in pieces. The program is deterministic, so the
// count and the GIF see the same frames.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AppDefs.h"
#include "GifPalette.h"
#include "GifWriter.h"
#include "HeadlessDisplay.h"
#include "MyApp.h"
#include "Playback.h"
#include "ScriptSource.h"
#include "SessionLink.h"

namespace {

// The job's numbers, in the order smirrel_clip_job() fills them;
// clip_library.js has the same.
enum JobField { kKind, kRun, kScale, kEvery, kFrom, kTo, kFps, kFields };
enum SessionKind : int32_t { kLink = 1, kScript = 2 };
enum Run : int32_t { kVideoFrames = 1, kGifCount = 2, kGifWrite = 3 };

// Frames the encoder may hold before the render thread waits for it.
constexpr int32_t kEncoderAhead = 4;
// Bytes of GIF gathered before they go to the worker.
constexpr size_t kGifPiece = 256 * 1024;
// Frames between progress reports.
constexpr int64_t kProgressEvery = 16;

constexpr int kWidth = 320;
constexpr int kHeight = 200;

}  // namespace

extern "C" {
// clip_library.js: each runs on the worker's own thread while the caller
// waits.
// The job: its fields (JobField), the session's size in bytes and the GIF
// palette for kGifWrite; then its bytes.
int32_t smirrel_clip_job(int32_t* fields, uint32_t* palette);
void smirrel_clip_job_take(char* bytes);
// The replay renders `total` frames, of which the clip takes `kept`.
void smirrel_clip_started(int32_t total, int32_t kept);
void smirrel_clip_progress(int32_t rendered);
// A frame for the video encoder: BGRA rows, `index` counting from 0.
void smirrel_clip_frame(const uint8_t* bgra, int32_t width, int32_t height, int32_t index);
// Frames handed over that the encoder has not taken yet.
int32_t smirrel_clip_waiting();
void smirrel_clip_bytes(const uint8_t* bytes, int32_t size);
void smirrel_clip_palette(const uint32_t* entries);
void smirrel_clip_finished(int32_t frames);
void smirrel_clip_failed(const char* reason);
}

namespace {

// A GIF's frame n starts at the hundredth nearest n / fps, as the replay
// tool times it, so the clip lasts frames / fps to the hundredth.
int64_t GifTime(int64_t n, int fps) { return (n * 100 * 2 + fps) / (2 * fps); }

// A point of the session, in seconds at its 60 frames a second.
std::string Seconds(int64_t frames) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(frames) / 60.0);
  return text;
}

class ClipDriver final : public headless::Driver {
 public:
  ClipDriver(const int32_t* fields, const std::array<uint32_t, 256>& palette)
      : fRun(fields[kRun]),
        fScale(std::clamp(fields[kScale], 1, 4)),
        fEvery(std::max(fields[kEvery], 1)),
        fFps(std::max(fields[kFps], 1)),
        fFrom(fields[kFrom]),
        fTo(fields[kTo]),
        fFrame(size_t{4} * kWidth * kHeight) {
    if (fRun == kGifWrite) {
      fPalette.Set(palette);
      fIndices.resize(size_t{kWidth} * kHeight);
      fGif.emplace(kWidth, kHeight, fScale, palette, replay::GifPalette::kTransparent);
    }
    if (fRun == kVideoFrames && fScale > 1) fScaled.resize(fFrame.size() * fScale * fScale);
  }

  // Reads the session whole; the reason when it is bad or its range is.
  std::optional<std::string> Load(std::string script, const std::string& name) {
    if (auto refused = fSource.Load(std::move(script), name, session::FrameChecks::kRead))
      return refused;
    const int64_t total = fPlayback.TotalFrames();
    if (fTo < 0) fTo = total;
    if (fTo > total)
      return "the range ends at " + Seconds(fTo) + ", past the session's end at " + Seconds(total);
    if (fFrom < 0 || fFrom >= fTo)
      return "the range starts at " + Seconds(std::max<int64_t>(fFrom, 0)) +
             ", which is not before its end at " + Seconds(fTo);
    if (Kept() == 0) return std::string("the range holds no frame the clip takes");
    return std::nullopt;
  }

  int64_t Kept() const { return fTo / fEvery - fFrom / fEvery; }
  int64_t LastFrame() const { return fTo; }

  void WindowOpened(display::Host& host, const display::WindowSetup& setup) override {
    if (fWindow >= 0) return;  // the program has one window
    fWindow = setup.id;
    display::PilotRules rules;
    rules.personTakesOver = false;
    host.PilotSession(setup.id, fPlayback, rules);
  }

  void FrameSynced(display::Host& host, display::WindowId window,
                   const display::PixelView& pixels) override {
    if (window != fWindow || fClosed) return;
    const int64_t number = ++fFrames;
    if (number > fFrom && number <= fTo && number % fEvery == 0) Take(pixels);
    if (number % kProgressEvery == 0) smirrel_clip_progress(static_cast<int32_t>(number));
    // Past the range nothing more is wanted: the window closes, as its
    // close box would, before the render thread's next frame.
    if (fPlayback.Ended() || number >= fTo) {
      fClosed = true;
      host.PostCloseRequest(window);
    }
  }

  // The closing report's answer, as the replay tool gives it by default.
  int32 AlertShown(const display::AlertContent& alert) override {
    for (size_t i = 0; i < alert.buttons.size(); i++)
      if (alert.buttons[i] == "Nice!") return static_cast<int32>(i);
    return static_cast<int32>(alert.buttons.size()) - 1;
  }

  // After the program has ended: the rest of the clip.
  void Finish() {
    switch (fRun) {
      case kGifCount:
        fPalette.Build();
        smirrel_clip_palette(fPalette.Entries().data());
        break;
      case kGifWrite:
        fGif->Finish();
        HandOverGif(0);
        break;
      default:
        break;
    }
    smirrel_clip_finished(static_cast<int32_t>(fTaken));
  }

 private:
  void Take(const display::PixelView& pixels) {
    // The clip is the top-left 320 x 200 of the window's content.
    for (int y = 0; y < kHeight && y < pixels.height; y++)
      std::memcpy(&fFrame[size_t{4} * kWidth * y], pixels.bits + size_t(pixels.bytesPerRow) * y,
                  size_t{4} * std::min(kWidth, pixels.width));
    const int64_t index = fTaken++;
    switch (fRun) {
      case kVideoFrames:
        Video(index);
        break;
      case kGifCount:
        fPalette.Count(fFrame.data(), kWidth * kHeight);
        break;
      case kGifWrite:
        fPalette.Map(fFrame.data(), kWidth, kHeight, fIndices.data());
        fGif->Frame(fIndices.data(),
                    static_cast<int>(GifTime(index + 1, fFps) - GifTime(index, fFps)));
        HandOverGif(kGifPiece);
        break;
      default:
        break;
    }
  }

  void Video(int64_t index) {
    const uint8_t* frame = fFrame.data();
    const int width = kWidth * fScale;
    if (fScale > 1) {
      // Each pixel a block, as the replay tool enlarges its clips.
      for (int y = 0; y < kHeight; y++) {
        const uint32_t* in = reinterpret_cast<const uint32_t*>(fFrame.data()) + size_t{kWidth} * y;
        uint32_t* out = reinterpret_cast<uint32_t*>(fScaled.data()) + size_t(width) * y * fScale;
        for (int x = 0; x < width; x++) out[x] = in[x / fScale];
        for (int r = 1; r < fScale; r++)
          std::memcpy(out + size_t(width) * r, out, size_t{4} * width);
      }
      frame = fScaled.data();
    }
    smirrel_clip_frame(frame, width, kHeight * fScale, static_cast<int32_t>(index));
    while (smirrel_clip_waiting() > kEncoderAhead)
      std::this_thread::sleep_for(std::chrono::microseconds(500));
  }

  void HandOverGif(size_t atLeast) {
    const std::vector<uint8_t>& bytes = fGif->Bytes();
    if (bytes.empty() || bytes.size() < atLeast) return;
    smirrel_clip_bytes(bytes.data(), static_cast<int32_t>(bytes.size()));
    fGif->TakeBytes();
  }

  int32_t fRun;
  int fScale;
  int64_t fEvery;
  int fFps;
  int64_t fFrom;
  int64_t fTo;
  session::ScriptSource fSource;
  session::Playback fPlayback{fSource};
  display::WindowId fWindow = -1;
  bool fClosed = false;
  int64_t fFrames = 0;
  int64_t fTaken = 0;
  std::vector<uint8_t> fFrame;
  std::vector<uint8_t> fScaled;
  replay::GifPalette fPalette;
  std::vector<uint8_t> fIndices;
  std::optional<web::GifWriter> fGif;
};

}  // namespace

int main() {
  int32_t fields[kFields] = {};
  std::array<uint32_t, 256> palette{};
  const int32_t size = smirrel_clip_job(fields, palette.data());
  if (size < 0) {
    smirrel_clip_failed("there is no session to make a clip of");
    return 1;
  }
  std::string bytes(static_cast<size_t>(size), '\0');
  smirrel_clip_job_take(bytes.data());
  std::string script;
  if (fields[kKind] == kLink) {
    if (auto refused = session::DecodeSessionLink(bytes, script)) {
      smirrel_clip_failed(refused->c_str());
      return 1;
    }
  } else {
    script = std::move(bytes);
  }
  ClipDriver driver(fields, palette);
  if (auto refused = driver.Load(std::move(script), "the session")) {
    smirrel_clip_failed(refused->c_str());
    return 1;
  }
  smirrel_clip_started(static_cast<int32_t>(driver.LastFrame()),
                       static_cast<int32_t>(driver.Kept()));
  headless::SetDriver(&driver);
  (new MyApp)->Run();
  driver.Finish();
  return 0;
}
