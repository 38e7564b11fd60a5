/*
 * Turns what is asked of a clip into a plan and judges its cost before any frame is made. Points
 * become frame counts at kSessionFps, which the range check compares with the session's length.
 * The pace pairs the clip's frame rate with the step between kept frames. From range, pace, scale
 * and format comes a cost in frames, bytes and seconds, which is then put into words or held
 * against the maker's limits. Faults come back as values or text, and nothing here prints them.
 */
#include "ClipPlan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "WholeNumber.h"

namespace session {

namespace {

std::string SessionEnd(const std::string& session, int64_t total) {
  return "the end of " + session + " (" + std::to_string(total) + " frames, " +
         Duration(total, kSessionFps) + ")";
}

// What each maker was measured to do on a shared machine of 15 cores
// with bench/busy.txt ten times over (bench/clip_rate.sh), the busiest of
// the benchmarks' sessions: frames replayed a second with no output, and
// kept frames encoded a second at scale 1, which a larger scale divides by
// its area.
struct Rates {
  double render;
  double encode;
};

Rates RatesOf(ClipMaker maker, ClipFormat format) {
  if (maker == ClipMaker::kTool) {
    switch (format) {
      case ClipFormat::Mp4:
        return {15000, 3000};
      case ClipFormat::WebM:
        return {15000, 700};
      case ClipFormat::Gif:
        return {15000, 700};
    }
  }
  switch (format) {
    case ClipFormat::Mp4:
    case ClipFormat::WebM:
      return {2500, 1500};
    case ClipFormat::Gif:
      return {2500, 900};
  }
  return {1, 1};
}

// The bytes of one kept frame of a busy session, by the same measure: the
// tool's x264 at crf 17 and its VP9, and the GIF on its palette (either
// maker's), which grow as the scale to the power 1.3 (twice the size, 2.3
// to 2.5 times the bytes); the page's video at its bit rate, 2 Mbit/s a
// scale.
double BytesPerFrame(ClipMaker maker, const ClipPlan& plan) {
  // At scale 2 this is about 2.46, so a GIF frame counts as some 48,000 bytes instead of 19,500.
  const double larger = std::pow(double(plan.scale), 1.3);
  switch (plan.format) {
    case ClipFormat::Gif:
      return 19'500 * larger;
    case ClipFormat::Mp4:
    case ClipFormat::WebM:
      // Bits a second over 8 are bytes a second, and over the clip's rate, bytes a frame: 2 Mbit/s
      // at 50 frames a second gives 5,000.
      if (maker == ClipMaker::kPage) return PageVideoBitrate(plan.scale) / 8 / plan.pace.fps;
      return (plan.format == ClipFormat::Mp4 ? 1'500 : 1'150) * larger;
  }
  return 0;
}

std::string Rounded(double value, const char* unit) {
  char text[48];
  // The decimals are chosen before rounding, so 9.96 reads "10.0" and 10.4 reads "10".
  std::snprintf(text, sizeof text, value < 10 ? "%.1f %s" : "%.0f %s", value, unit);
  return text;
}

std::string Bytes(double bytes) {
  if (bytes < 1e6) return Rounded(std::max(bytes, 1e3) / 1e3, "kB");
  if (bytes < 1e9) return Rounded(bytes / 1e6, "MB");
  if (bytes < 1e12) return Rounded(bytes / 1e9, "GB");
  return Rounded(bytes / 1e12, "TB");
}

std::string Time(double seconds) {
  // Each unit starts at one and a half of itself, except days, which start at three: 89 stays "89
  // s", 90 reads "1.5 min" and 5400 "1.5 h". Less than a second reads "1.0 s".
  if (seconds < 90) return Rounded(std::max(seconds, 1.0), "s");
  if (seconds < 5400) return Rounded(seconds / 60, "min");
  if (seconds < 3 * 86400) return Rounded(seconds / 3600, "h");
  return Rounded(seconds / 86400, "days");
}

}  // namespace

bool ParsePoint(std::string_view text, int64_t& frames) {
  // Without a final 's' the text is a plain frame count; with it, seconds with up to six decimals.
  if (text.empty() || text.back() != 's') {
    int64_t count = 0;
    if (!ParseDigits(text, count) || count > kMostPoint) return false;
    frames = count;
    return true;
  }
  text.remove_suffix(1);
  const size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view fraction =
      dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  int64_t seconds = 0, part = 0;
  // Refuses "s" and ".s". ".5s" passes as half a second, while "5.s" fails below, as a dot needs
  // digits after it.
  if (whole.empty() && fraction.empty()) return false;
  if (!whole.empty() && !(ParseDigits(whole, seconds) && seconds <= kMostPoint)) return false;
  if (dot != std::string_view::npos &&
      (fraction.empty() || fraction.size() > 6 || !ParseDigits(fraction, part)))
    return false;
  // Pads the fraction to microseconds: "5" becomes 500,000 and "05" becomes 50,000.
  for (size_t i = fraction.size(); i < 6; i++) part *= 10;
  const int64_t micros = seconds * 1'000'000 + part;
  // Rounds to the nearest frame, halves up: at 60 frames a second, 0.51 s is 30.6 frames and gives
  // 31.
  const int64_t point = (micros * kSessionFps + 500'000) / 1'000'000;
  if (point > kMostPoint) return false;
  frames = point;
  return true;
}

RangeCheck CheckRange(std::optional<int64_t> from, std::optional<int64_t> to, int64_t total) {
  RangeCheck check;
  // Filled in even when a fault is found; a missing end takes the session's own.
  check.range = {from.value_or(0), to.value_or(total)};
  // Points past the end are reported before points out of order, `to` first. With neither point
  // given there is no fault, even for an empty session. In 100 frames, `from` 100 alone is not
  // past the end but is not before it either.
  if (to && *to > total)
    check.fault = RangeFault::kToPastEnd;
  else if (from && *from > total)
    check.fault = RangeFault::kFromPastEnd;
  else if ((from || to) && check.range.from >= check.range.to)
    check.fault = !from ? RangeFault::kToNotAfterStart
                  : !to ? RangeFault::kFromNotBeforeEnd
                        : RangeFault::kFromNotBeforeTo;
  return check;
}

std::string DescribeRangeFault(RangeFault fault, const RangeWords& words, int64_t total) {
  switch (fault) {
    case RangeFault::kNone:
      return "";
    case RangeFault::kToPastEnd:
      return words.to + " is past " + SessionEnd(words.session, total);
    case RangeFault::kFromPastEnd:
      return words.from + " is past " + SessionEnd(words.session, total);
    case RangeFault::kToNotAfterStart:
      return words.to + " is not after the start of " + words.session;
    case RangeFault::kFromNotBeforeEnd:
      return words.from + " is not before " + SessionEnd(words.session, total);
    case RangeFault::kFromNotBeforeTo:
      return words.from + " is not before " + words.to;
  }
  return "";
}

std::string Duration(int64_t frames, int fps) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(frames) / fps);
  return text;
}

Pace ChoosePace(ClipFormat format, std::optional<int> fps, std::optional<int64_t> every) {
  const int64_t pace = kSessionFps;
  Pace chosen;
  if (fps && every) {
    chosen = {*fps, *every};
  } else if (every) {
    // The nearest whole rate that keeps the session's speed, held within what the format takes:
    // for 60 frames a second and a step of 7, 9. *every must not be 0.
    const int64_t rate = (pace + *every / 2) / *every;
    chosen = {static_cast<int>(std::clamp<int64_t>(rate, 1, MaxFps(format))), *every};
  } else if (fps) {
    // The nearest step, but at least 1, so a rate far above the session's keeps every frame. *fps
    // must not be 0.
    chosen = {*fps, std::max<int64_t>(1, (pace + *fps / 2) / *fps)};
  } else {
    chosen.fps = format == ClipFormat::Gif ? kGifFps : kSessionFps;
    chosen.every = pace / chosen.fps;
  }
  return chosen;
}

std::string DescribeNoFrame(const ClipPlan& plan, const std::string& session, bool ranged,
                            const std::string& every) {
  // `from` is the number of frames before the range, so the first one inside is from + 1: 10 to 20
  // reads "frames 11 to 20".
  const std::string range = ranged ? "frames " + std::to_string(plan.range.from + 1) + " to " +
                                         std::to_string(plan.range.to)
                                   : std::to_string(plan.range.to) + " frames";
  return session + " gives the clip no frame (" + range + ", " + every + ")";
}

void CopyFrame(const uint8_t* content, size_t bytesPerRow, int width, int height, uint8_t* frame,
               int frameWidth, int frameHeight) {
  // Content rows may be padded (bytesPerRow), frame rows are not. What the content doesn't cover
  // of the frame is left as it was.
  const size_t row = size_t{4} * std::min(frameWidth, width);
  for (int y = 0; y < frameHeight && y < height; y++)
    std::memcpy(frame + size_t{4} * frameWidth * y, content + bytesPerRow * y, row);
}

ClipCost EstimateCost(const ClipPlan& plan, ClipMaker maker, int64_t total) {
  ClipCost cost;
  // The tool is charged for the whole session, the page only up to the range's end: for 100 to 200
  // of 1,000 frames, 1,000 against 200. A GIF counts this twice.
  const int64_t replayed = maker == ClipMaker::kTool ? total : plan.range.to;
  const int passes = plan.format == ClipFormat::Gif ? 2 : 1;
  cost.rendered = replayed * passes;
  cost.kept = std::max<int64_t>(plan.Kept(), 0);
  cost.bytes = BytesPerFrame(maker, plan) * cost.kept;
  const Rates rates = RatesOf(maker, plan.format);
  // Replay time plus encode time, the latter growing with the area: 30,000 frames replayed and
  // 3,000 kept at scale 2 by the tool as MP4 take 2 s + 4 s.
  cost.seconds =
      cost.rendered / rates.render + cost.kept * double(plan.scale) * plan.scale / rates.encode;
  return cost;
}

std::string DescribeCost(const ClipCost& cost) {
  return std::to_string(cost.kept) + " frames, about " + Bytes(cost.bytes) + ", about " +
         Time(cost.seconds);
}

std::optional<std::string> WhyTooLarge(const ClipCost& cost, ClipMaker maker, double roomBytes) {
  if (maker == ClipMaker::kPage) {
    if (cost.bytes > kPageMostBytes)
      return "the page makes clips of up to " + Bytes(kPageMostBytes);
    return std::nullopt;
  }
  // A negative roomBytes skips this check. The first limit passed gives the reason, so lack of
  // room is told before size, and size before time.
  if (roomBytes >= 0 && cost.bytes > roomBytes)
    return "only " + Bytes(roomBytes) + " are free where it is written";
  if (cost.bytes > kToolLargeBytes) return "that is more than " + Bytes(kToolLargeBytes);
  if (cost.seconds > kToolLongSeconds) return "that is longer than " + Time(kToolLongSeconds);
  return std::nullopt;
}

}  // namespace session
