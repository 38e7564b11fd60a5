// What a clip of a session is, one rule for the replay tool and the page:
// the part of the session it covers, the frames of it that it keeps, the
// rate it plays them at, how many times it enlarges them, and what it is
// expected to cost before it starts. Standard C++ alone; every function is
// pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace session {

// The session's pace: the desktop's frames a second, at which a session
// was drawn and at which its points in seconds are counted.
constexpr int kSessionFps = 60;

enum class ClipFormat { Mp4, WebM, Gif };

// A GIF's default rate, which keeps the session's pace with every second
// frame. Its delays are whole hundredths of a second and browsers slow
// down delays under two, so it plays at kMaxGifFps at most.
constexpr int kGifFps = 30;
constexpr int kMaxGifFps = 50;
constexpr int kMaxFps = 240;
constexpr int kMaxScale = 8;
// The largest point of a session that can be asked for, in frames.
constexpr int64_t kMostPoint = 999'999'999;

// The fastest rate a clip of `format` plays at.
constexpr int MaxFps(ClipFormat format) { return format == ClipFormat::Gif ? kMaxGifFps : kMaxFps; }

// A point of the session as typed: N frames from its start ("150") or S
// seconds at the session's pace ("2.5s", up to six decimals), to the
// nearest frame; either at most kMostPoint frames. False for anything
// else.
bool ParsePoint(std::string_view text, int64_t& frames);

// Frames from+1 to `to` of a session, numbered from 1.
struct ClipRange {
  int64_t from = 0;
  int64_t to = 0;
};

enum class RangeFault {
  kNone,
  kToPastEnd,         // `to` beyond the session's last frame
  kFromPastEnd,       // `from` beyond it
  kToNotAfterStart,   // `to` at the start (no `from` asked)
  kFromNotBeforeEnd,  // `from` at or after the session's end (no `to`)
  kFromNotBeforeTo,   // `from` at or after `to`
};

struct RangeCheck {
  ClipRange range;
  RangeFault fault = RangeFault::kNone;
};

// The range of the points asked for (nothing for the session's start or
// end) in a session of `total` frames. Without either point the whole
// session, which may be empty.
RangeCheck CheckRange(std::optional<int64_t> from, std::optional<int64_t> to, int64_t total);

// How a front end names what a message speaks of: each point as it was
// asked ("--from 2s", "From 2 s"), the session ("s.txt", "the session").
struct RangeWords {
  std::string from;
  std::string to;
  std::string session;
};

// The sentence for a fault of CheckRange() ("--to 8 is past the end of s
// (7 frames, 0.12 s)"), without a full stop; "" for kNone.
std::string DescribeRangeFault(RangeFault fault, const RangeWords& words, int64_t total);

// "N s" to the hundredth, for `frames` at `fps`.
std::string Duration(int64_t frames, int fps);

// The clip's rate and the frames of the session it keeps (every Nth).
struct Pace {
  int fps = kSessionFps;
  int64_t every = 1;
};

// The session's pace unless asked otherwise: given neither, the format's
// own rate (a GIF's kGifFps) and the frames that keep the pace; given one,
// the other keeps the pace or comes nearest. What is given is taken as
// it is (the caller checks its limits).
Pace ChoosePace(ClipFormat format, std::optional<int> fps, std::optional<int64_t> every);

struct ClipPlan {
  ClipFormat format = ClipFormat::Mp4;
  ClipRange range;
  Pace pace;
  int scale = 1;

  // Whether the clip keeps frame `number` of the session (from 1).
  bool Takes(int64_t number) const {
    return number > range.from && number <= range.to && number % pace.every == 0;
  }
  // The frames the clip keeps.
  int64_t Kept() const { return range.to / pace.every - range.from / pace.every; }
  // Whether the clip lasts as long as its part of the session.
  bool KeepsPace() const { return int64_t{pace.fps} * pace.every == kSessionFps; }
};

// The sentence for a plan that keeps no frame ("s gives the clip no frame
// (frames 2 to 3, --every 5)"): `ranged` when a range was asked, `every`
// how the front end names the frames kept ("--every 5").
std::string DescribeNoFrame(const ClipPlan& plan, const std::string& session, bool ranged,
                            const std::string& every);

// A GIF's time stamps are hundredths of a second: kept frame `n` (from 0)
// starts at the hundredth nearest to n / fps, so the clip lasts its
// frames / fps to the hundredth. GifDelay is frame n's delay.
constexpr int64_t GifTime(int64_t n, int fps) { return (n * 100 * 2 + fps) / (2 * fps); }
constexpr int GifDelay(int64_t n, int fps) {
  return static_cast<int>(GifTime(n + 1, fps) - GifTime(n, fps));
}

// The top-left `frameWidth` x `frameHeight` of a window's content
// (`width` x `height` pixels of 4 bytes, rows `bytesPerRow` apart) into
// `frame`, whose rows have no gap: the frame a clip takes. What the
// content lacks is left as it was.
void CopyFrame(const uint8_t* content, size_t bytesPerRow, int width, int height, uint8_t* frame,
               int frameWidth, int frameHeight);

// Each of the `width` x `height` elements of `in` (rows `inStride`
// elements apart) as a `scale` x `scale` block of `out` (rows `outStride`
// apart): square pixels, for a BGRA frame (uint32_t) or a GIF's palette
// indices (uint8_t).
template <typename T>
void Enlarge(const T* in, int width, int height, size_t inStride, int scale, T* out,
             size_t outStride) {
  const size_t wide = size_t(width) * scale;
  for (int y = 0; y < height; y++) {
    const T* source = in + inStride * y;
    T* row = out + outStride * y * scale;
    T* at = row;
    for (int x = 0; x < width; x++)
      for (int k = 0; k < scale; k++) *at++ = source[x];
    for (int r = 1; r < scale; r++) std::memcpy(row + outStride * r, row, wide * sizeof(T));
  }
}

// Who makes the clip: the replay tool (FFmpeg's x264 at crf 17, its GIF
// encoder) or the page (the browser's encoder at 2 Mbit/s a scale, the
// page's GIF writer).
enum class ClipMaker { kTool, kPage };

// The bit rate of the page's video clips: 2 Mbit/s a scale keeps the
// busiest sessions' trails within two dB of what 4:2:0 colour allows.
constexpr double PageVideoBitrate(int scale) { return 2e6 * scale; }

// What a clip is expected to cost: the frames replayed (a GIF's twice),
// the frames kept, the file's size and the time it takes. The size is
// that of a session busy in every frame, which a quieter one stays under.
struct ClipCost {
  int64_t rendered = 0;
  int64_t kept = 0;
  double bytes = 0;
  double seconds = 0;
};

// `total` is the session's length: the tool replays it whole, the page
// up to the range's end.
ClipCost EstimateCost(const ClipPlan& plan, ClipMaker maker, int64_t total);

// "2050 frames, about 3.0 MB, about 1 s" (frames kept).
std::string DescribeCost(const ClipCost& cost);

// The most a page's clip may be expected to weigh: the page holds the
// file until it is saved.
constexpr double kPageMostBytes = 1024.0 * 1024 * 1024;
// Beyond either of these the tool asks for --large before a clip.
constexpr double kToolLargeBytes = 10e9;
constexpr double kToolLongSeconds = 3600;

// Why a clip of `cost` is more than the maker takes without being told
// to go on, or nothing: the page's beyond kPageMostBytes; the tool's beyond
// kToolLargeBytes, kToolLongSeconds or `roomBytes` (the room left where it
// is written; negative when not known).
std::optional<std::string> WhyTooLarge(const ClipCost& cost, ClipMaker maker, double roomBytes);

}  // namespace session
