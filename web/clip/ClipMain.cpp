// The page's clip maker: the program replays a session unpaced over the
// headless display, and every frame the clip takes goes to an encoder, as
// the replay tool makes its clips, on the tool's plan (ClipPlan.h). It
// runs in a worker of its own (clip-worker.js), which hands it the job and
// takes what it makes.
//
// Three kinds of run: the frames of a video, which the render thread puts
// in a ring of frames shared with the worker and goes on drawing the next
// while the worker's encoders take them (it waits only while the ring is
// full). Then the count of a GIF's colours, which makes its palette; and
// the GIF on that palette, written here and handed over in pieces. The
// program is deterministic, so the count and the GIF see the same frames.
#include <emscripten/emscripten.h>
#include <emscripten/threading.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "AppDefs.h"
#include "Blur.h"
#include "ClipPlan.h"
#include "ClosingAnswer.h"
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
enum JobField { kKind, kRun, kFormat, kScale, kFromLength, kToLength, kFields };
enum SessionKind : int32_t { kLink = 1, kScript = 2 };
enum Run : int32_t { kVideoFrames = 1, kGifCount = 2, kGifWrite = 3 };
enum Format : int32_t { kMp4 = 1, kWebM = 2, kGif = 3 };

// Frames in the ring: what the render thread may be ahead of the encoder.
constexpr int32_t kRingFrames = 6;
// Bytes of GIF gathered before they go to the worker.
constexpr size_t kGifPiece = 256 * 1024;
// Frames between progress reports.
constexpr int64_t kProgressEvery = 16;
// The largest scale the page offers: its clips are held whole in memory.
constexpr int kPageMaxScale = 4;

// The ring's counters, shared with the worker, which reads and writes them
// with Atomics: frames put in, frames taken out, and a stop the worker
// sets when the encoder fails. 32-bit, as Atomics on HEAP32 wants.
struct Ring {
  std::atomic<int32_t> put{0};
  std::atomic<int32_t> taken{0};
  std::atomic<int32_t> stop{0};
};
static_assert(sizeof(std::atomic<int32_t>) == 4);

}  // namespace

extern "C" {
// clip_library.js. Each runs on the worker's own thread: those marked
// "waits" while the caller waits, the others queued and at once.
// The job (waits): its fields (JobField) and the GIF palette for
// kGifWrite; its session's size in bytes, or -1 for none.
int32_t smirrel_clip_job(int32_t* fields, uint32_t* palette);
// The job's session and its range as typed (waits).
void smirrel_clip_job_take(char* bytes, char* from, char* to);
// The plan (waits): frames replayed and kept, the frame's size, its rate,
// a video's bit rate, and the expected size and time, also in words.
void smirrel_clip_started(int32_t rendered, int32_t kept, int32_t width, int32_t height,
                          int32_t fps, double bitrate, double bytes, double seconds,
                          const char* cost);
// The ring of a video run (waits): `frames` frames of `frameBytes` each
// from `slots`, and its counters.
void smirrel_clip_ring(uint8_t* slots, int32_t frameBytes, int32_t frames, Ring* ring);
// Frame `index` (from 0) is in the ring.
void smirrel_clip_frame(int32_t index);
void smirrel_clip_progress(int32_t rendered);
// A piece of the GIF (waits).
void smirrel_clip_bytes(const uint8_t* bytes, int32_t size);
void smirrel_clip_palette(const uint32_t* entries);
void smirrel_clip_finished(int32_t frames);
void smirrel_clip_failed(const char* reason);
// The plan's numbers the worker needs before any job, called with the
// program not started: 0 the frame's width, 1 its height, 2 the session's
// pace, 3 the largest scale.
EMSCRIPTEN_KEEPALIVE int32_t smirrel_clip_limit(int32_t which) {
  const int32_t limits[] = {kFrameWidth, kFrameHeight, session::kSessionFps, kPageMaxScale};
  return which >= 0 && which < 4 ? limits[which] : 0;
}
}

namespace {

session::ClipFormat FormatOf(int32_t format) {
  switch (format) {
    case kWebM:
      return session::ClipFormat::WebM;
    case kGif:
      return session::ClipFormat::Gif;
    default:
      return session::ClipFormat::Mp4;
  }
}

class ClipDriver final : public headless::Driver {
 public:
  ClipDriver(const int32_t* fields, const std::array<uint32_t, 256>& palette)
      : fRun(fields[kRun]), fFrame(size_t{4} * kFrameWidth * kFrameHeight) {
    fPlan.format = FormatOf(fields[kFormat]);
    fPlan.pace = session::ChoosePace(fPlan.format, std::nullopt, std::nullopt);
    fPlan.scale = fields[kScale];
    if (fRun == kGifWrite) {
      fPalette.Set(palette);
      fIndices.resize(size_t{kFrameWidth} * kFrameHeight);
    }
  }

  // Reads the session whole and plans the clip of the range typed (seconds,
  // "" for the start or the end): the reason when either is bad, or the
  // clip more than the page can hold.
  std::optional<std::string> Plan(std::string script, const std::string& from,
                                  const std::string& to) {
    if (fPlan.scale < 1 || fPlan.scale > kPageMaxScale)
      return "the scale is 1 to " + std::to_string(kPageMaxScale);
    if (auto refused = fSource.Load(std::move(script), "the session", session::FrameChecks::kRead))
      return refused;
    const int64_t total = fPlayback.TotalFrames();
    std::optional<int64_t> points[2];
    const std::string* typed[2] = {&from, &to};
    for (int i = 0; i < 2; i++) {
      if (typed[i]->empty()) continue;
      int64_t frames = 0;
      if (!session::ParsePoint(*typed[i] + "s", frames))
        return std::string(i == 0 ? "From" : "To") + " is a point of the session in seconds, " +
               "such as 2.5, not '" + *typed[i] + "'";
      points[i] = frames;
    }
    const session::RangeCheck range = session::CheckRange(points[0], points[1], total);
    if (range.fault != session::RangeFault::kNone)
      return session::DescribeRangeFault(
          range.fault, {"From " + from + " s", "To " + to + " s", "the session"}, total);
    fPlan.range = range.range;
    if (fPlan.Kept() == 0)
      return session::DescribeNoFrame(fPlan, "the session", points[0] || points[1],
                                      fPlan.pace.every == 1
                                          ? "every frame"
                                          : "every " + std::to_string(fPlan.pace.every) +
                                                (fPlan.pace.every == 2 ? "nd" : "th") + " frame");
    fCost = session::EstimateCost(fPlan, session::ClipMaker::kPage, total);
    if (auto why = session::WhyTooLarge(fCost, session::ClipMaker::kPage, -1))
      return "it would take " + session::DescribeCost(fCost) + ", and " + *why;
    if (fRun == kGifWrite)
      fGif.emplace(kFrameWidth, kFrameHeight, fPlan.scale, fPalette.Entries(),
                   session::GifPalette::kTransparent);
    return std::nullopt;
  }

  // Tells the worker the plan; for a video, opens the ring.
  void Start() {
    const int width = kFrameWidth * fPlan.scale, height = kFrameHeight * fPlan.scale;
    smirrel_clip_started(static_cast<int32_t>(fPlan.range.to), static_cast<int32_t>(fPlan.Kept()),
                         width, height, fPlan.pace.fps, session::PageVideoBitrate(fPlan.scale),
                         fCost.bytes, fCost.seconds, session::DescribeCost(fCost).c_str());
    fLast = fPlan.range.to;
    if (fRun != kVideoFrames) return;
    fFrameBytes = size_t{4} * width * height;
    fSlots.resize(fFrameBytes * kRingFrames);
    smirrel_clip_ring(fSlots.data(), static_cast<int32_t>(fFrameBytes), kRingFrames, &fRing);
  }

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
    if (fPlan.Takes(number)) Take(pixels);
    if (number % kProgressEvery == 0) smirrel_clip_progress(static_cast<int32_t>(number));
    // Past the range nothing more is wanted, nor after the encoder failed:
    // the window closes, as its close box would, before the render
    // thread's next frame.
    if (fPlayback.Ended() || number >= fLast || fRing.stop.load()) {
      fClosed = true;
      host.PostCloseRequest(window);
    }
  }

  // The closing report's answer, as the replay tool gives it by default.
  int32 AlertShown(const display::AlertContent& alert) override {
    return session::ClosingAnswer(alert.buttons);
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
    const int64_t index = fTaken++;
    if (fRun == kVideoFrames) {
      Video(pixels, index);
      return;
    }
    session::CopyFrame(pixels.bits, size_t(pixels.bytesPerRow), pixels.width, pixels.height,
                       fFrame.data(), kFrameWidth, kFrameHeight);
    if (fRun == kGifCount) {
      fPalette.Count(fFrame.data(), kFrameWidth * kFrameHeight);
    } else {
      fPalette.Map(fFrame.data(), kFrameWidth, kFrameHeight, fIndices.data());
      fGif->Frame(fIndices.data(), session::GifDelay(index, fPlan.pace.fps));
      HandOverGif(kGifPiece);
    }
  }

  // The frame goes into the ring's next slot, enlarged there, once the
  // worker has taken the frame that slot held.
  void Video(const display::PixelView& pixels, int64_t index) {
    const int32_t put = fRing.put.load();
    for (int32_t taken = fRing.taken.load(); put - taken >= kRingFrames && !fRing.stop.load();
         taken = fRing.taken.load())
      emscripten_futex_wait(&fRing.taken, static_cast<uint32_t>(taken), 100);
    if (fRing.stop.load()) return;
    uint8_t* slot = fSlots.data() + fFrameBytes * (put % kRingFrames);
    if (fPlan.scale == 1) {
      session::CopyFrame(pixels.bits, size_t(pixels.bytesPerRow), pixels.width, pixels.height, slot,
                         kFrameWidth, kFrameHeight);
    } else {
      session::CopyFrame(pixels.bits, size_t(pixels.bytesPerRow), pixels.width, pixels.height,
                         fFrame.data(), kFrameWidth, kFrameHeight);
      session::Enlarge(reinterpret_cast<const uint32_t*>(fFrame.data()), kFrameWidth, kFrameHeight,
                       kFrameWidth, fPlan.scale, reinterpret_cast<uint32_t*>(slot),
                       size_t{kFrameWidth} * fPlan.scale);
    }
    fRing.put.store(put + 1);
    smirrel_clip_frame(static_cast<int32_t>(index));
  }

  void HandOverGif(size_t atLeast) {
    const std::vector<uint8_t>& bytes = fGif->Bytes();
    if (bytes.empty() || bytes.size() < atLeast) return;
    smirrel_clip_bytes(bytes.data(), static_cast<int32_t>(bytes.size()));
    fGif->TakeBytes();
  }

  int32_t fRun;
  session::ClipPlan fPlan;
  session::ClipCost fCost;
  session::ScriptSource fSource;
  session::Playback fPlayback{fSource};
  display::WindowId fWindow = -1;
  bool fClosed = false;
  int64_t fFrames = 0;
  int64_t fTaken = 0;  // frames of the clip taken
  int64_t fLast = INT64_MAX;
  std::vector<uint8_t> fFrame;
  Ring fRing;
  std::vector<uint8_t> fSlots;
  size_t fFrameBytes = 0;
  session::GifPalette fPalette;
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
  std::string from(static_cast<size_t>(fields[kFromLength]), '\0');
  std::string to(static_cast<size_t>(fields[kToLength]), '\0');
  smirrel_clip_job_take(bytes.data(), from.data(), to.data());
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
  if (auto refused = driver.Plan(std::move(script), from, to)) {
    smirrel_clip_failed(refused->c_str());
    return 1;
  }
  driver.Start();
  headless::SetDriver(&driver);
  (new MyApp)->Run();
  driver.Finish();
  return 0;
}
