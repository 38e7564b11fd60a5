/*
 * Builds a clip plan from the parsed options and has the session helpers judge it: first that a
 * frame is kept, then the pace, then the cost. Refusals are printed and return status 2, while the
 * pace note only informs and lets the run go on. The free space is looked up only when --large was
 * not given.
 */
#include "ClipCost.h"

#include <sys/statvfs.h>

#include <cstdio>

namespace replay {

namespace {

// The bytes free to this user in the folder that `path` is written to;
// negative when that cannot be told.
double RoomFor(const std::string& path) {
  const size_t slash = path.rfind('/');
  // The slash is kept, so "/clip.mp4" gives "/" and not an empty name, and "out/clip.mp4" gives
  // "out/".
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  struct statvfs info;
  if (statvfs(folder.c_str(), &info) != 0) return -1;
  // f_bavail counts blocks of f_frsize bytes; multiplying as double keeps a large volume from
  // overflowing an integer.
  return double(info.f_bavail) * info.f_frsize;
}

}  // namespace

std::optional<int> CheckClip(ClipFormat format, const ReplayOptions& options, int64_t total,
                             bool large, bool quiet, const std::string& name, bool ranged) {
  session::ClipPlan plan;
  plan.format = format;
  plan.range = {options.from, options.to};
  plan.pace = {options.fps, options.clipEvery};
  plan.scale = options.scale;
  if (plan.Kept() == 0) {
    std::fprintf(
        stderr, "smirrel-replay: %s\n",
        session::DescribeNoFrame(plan, name, ranged, "--every " + std::to_string(plan.pace.every))
            .c_str());
    return 2;
  }
  if (!plan.KeepsPace() && !quiet)
    std::fprintf(stderr,
                 "smirrel-replay: note: with --fps %d and --every %lld the clip lasts %s, "
                 "the session %s\n",
                 plan.pace.fps, static_cast<long long>(plan.pace.every),
                 session::Duration(plan.Kept(), plan.pace.fps).c_str(),
                 session::Duration(plan.range.to - plan.range.from, session::kSessionFps).c_str());

  const session::ClipCost cost = session::EstimateCost(plan, session::ClipMaker::kTool, total);
  if (!large) {
    if (auto why =
            session::WhyTooLarge(cost, session::ClipMaker::kTool, RoomFor(options.videoPath))) {
      std::fprintf(stderr,
                   "smirrel-replay: the clip of %s would take %s: %s; give --large to make "
                   "it all the same\n",
                   name.c_str(), session::DescribeCost(cost).c_str(), why->c_str());
      return 2;
    }
  }
  return std::nullopt;
}

}  // namespace replay
