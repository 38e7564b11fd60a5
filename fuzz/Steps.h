// What the fuzz targets share: a script's text read whole with the
// readers' own rules, and steps compared as a replay sees them.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Script.h"

namespace fuzz {

struct Read {
  std::vector<session::Step> steps;
  std::optional<std::string> error;
  std::optional<std::string> notice;
  int64_t totalFrames = 0;
};

// Stops the run as a failure that libFuzzer keeps, saying why.
[[noreturn]] inline void Broken(const char* promise) {
  std::fprintf(stderr, "broken promise: %s\n", promise);
  std::abort();
}

// Reads `text` as the replay tool reads a script (`checks`: a recording to
// verify), checking what the reader promises of every step as it comes.
inline Read ReadAll(std::string_view text, bool checks, const char* name = "fuzz") {
  Read read;
  std::string copy(text);
  FILE* in =
      copy.empty() ? std::fopen("/dev/null", "rb") : fmemopen(copy.data(), copy.size(), "rb");
  if (in == nullptr) Broken("the input can be opened");
  session::ScriptReader reader(in, name, checks);
  session::Step step;
  int64_t line = 0, frames = 0;
  while (reader.Next(step)) {
    if (step.line <= line) Broken("steps come on lines further down");
    line = step.line;
    if (step.kind == session::Step::Kind::Shown && !checks)
      Broken("frame checks are steps only when asked for");
    if (step.kind == session::Step::Kind::Frames) {
      if (step.frames < 0 || step.frames > session::kMaxFramesPerCommand)
        Broken("a frame count is within its limit");
      frames += step.frames;
    }
    read.steps.push_back(step);
  }
  if (reader.Next(step)) Broken("nothing is read after the end or an error");
  read.error = reader.Error();
  if (!read.error && (frames != reader.TotalFrames() || frames > session::kMaxSessionFrames))
    Broken("the frames counted are the steps' and within the limit");
  read.notice = reader.Notice();
  read.totalFrames = frames;
  if (read.error && read.error->rfind(std::string(name) + ":", 0) != 0)
    Broken("an error names the script");
  std::fclose(in);
  return read;
}

// Two steps the same for a replay: kind, point bit for bit, count, hash.
inline bool SameStep(const session::Step& a, const session::Step& b) {
  return a.kind == b.kind && std::memcmp(&a.x, &b.x, sizeof a.x) == 0 &&
         std::memcmp(&a.y, &b.y, sizeof a.y) == 0 && a.hasPoint == b.hasPoint &&
         a.frames == b.frames && a.hash == b.hash;
}

// The steps but frame checks, which a link thins.
inline std::vector<session::Step> WithoutChecks(const std::vector<session::Step>& steps) {
  std::vector<session::Step> kept;
  for (const session::Step& step : steps)
    if (step.kind != session::Step::Kind::Shown) kept.push_back(step);
  return kept;
}

inline bool SameSteps(const std::vector<session::Step>& a, const std::vector<session::Step>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (!SameStep(a[i], b[i])) return false;
  return true;
}

}  // namespace fuzz
