// The length of a session's link: for each script given (by default the
// demo scripts and bench/busy.txt), and for synthesized 60-second drags,
// the pointer moving every frame at the fractional coordinates a browser
// gives, x = (clientX - left) * 320 / cssWidth, for a few page layouts.
// Each link is decoded again and compared with the steps it was made of.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "SessionLink.h"

namespace {

struct Layout {
  const char* name;
  double left, top, cssWidth, devicePixelRatio;
};

// What the page records of a drag: a press, a move every frame with the
// frame's hash before it, the release.
std::vector<session::Step> SynthesizedDrag(const Layout& layout, int frames) {
  std::mt19937_64 hashes(7);
  const double cssHeight = layout.cssWidth * 200 / 320;
  auto point = [&](int frame, session::Step::Kind kind) {
    // A wandering stroke over the whole canvas, on the device pixel grid.
    const double t = frame / 60.0;
    const double u = 0.5 + 0.45 * std::sin(1.3 * t) * std::cos(0.31 * t);
    const double v = 0.5 + 0.45 * std::sin(0.9 * t + 1.0);
    const double clientX =
        std::round((layout.left + u * layout.cssWidth) * layout.devicePixelRatio) /
        layout.devicePixelRatio;
    const double clientY = std::round((layout.top + v * cssHeight) * layout.devicePixelRatio) /
                           layout.devicePixelRatio;
    session::Step step;
    step.kind = kind;
    step.x = static_cast<float>((clientX - layout.left) * 320 / layout.cssWidth);
    step.y = static_cast<float>((clientY - layout.top) * 200 / cssHeight);
    return step;
  };
  std::vector<session::Step> steps;
  steps.push_back(point(0, session::Step::Kind::Move));
  steps.push_back(point(0, session::Step::Kind::Down));
  for (int frame = 1; frame <= frames; frame++) {
    session::Step count;
    count.kind = session::Step::Kind::Frames;
    count.frames = 1;
    session::Step shown;
    shown.kind = session::Step::Kind::Shown;
    shown.hash = hashes();
    steps.push_back(count);
    steps.push_back(shown);
    steps.push_back(
        point(frame, frame == frames ? session::Step::Kind::Up : session::Step::Kind::Move));
    steps.back().hasPoint = true;
  }
  return steps;
}

// The link decodes to the steps it was made of (frame checks aside).
bool RoundTrips(const std::vector<session::Step>& steps, const std::string& fragment) {
  std::string script;
  if (auto error = session::DecodeSessionLink(fragment, script)) {
    std::fprintf(stderr, "link_length: a link does not decode: %s\n", error->c_str());
    return false;
  }
  std::FILE* in = fmemopen(script.data(), script.size(), "rb");
  session::ScriptReader reader(in, "link");
  size_t at = 0;
  session::Step step;
  bool same = true;
  while (same && reader.Next(step)) {
    while (at < steps.size() && steps[at].kind == session::Step::Kind::Shown) at++;
    same = at < steps.size() && steps[at].kind == step.kind && steps[at].frames == step.frames &&
           (steps[at].kind == session::Step::Kind::Frames ||
            (steps[at].x == step.x && steps[at].y == step.y &&
             std::signbit(steps[at].x) == std::signbit(step.x)));
    at++;
  }
  std::fclose(in);
  while (at < steps.size() && steps[at].kind == session::Step::Kind::Shown) at++;
  if (!same || at != steps.size())
    std::fprintf(stderr, "link_length: a link gives other steps than its script\n");
  return same && at == steps.size();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> paths(argv + 1, argv + argc);
  if (paths.empty())
    for (const char* name : {"scripts/demo/burst.txt", "bench/busy.txt"})
      paths.push_back(std::string(SMIRREL_SOURCE_DIR) + "/" + name);
  bool ok = true;
  std::printf("%-44s %8s %10s\n", "session", "script", "link");
  for (const std::string& path : paths) {
    std::ifstream file(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), {});
    std::string fragment;
    if (auto error = session::EncodeScriptText(text, path, fragment)) {
      std::fprintf(stderr, "link_length: %s\n", error->c_str());
      ok = false;
      continue;
    }
    const size_t slash = path.rfind('/', path.rfind('/') - 1);
    std::printf("%-44s %8zu %10zu\n", path.substr(slash + 1).c_str(), text.size(),
                fragment.size() + 1);
  }
  const Layout layouts[] = {
      {"60 s drag, 640 px canvas at 0,0", 0, 0, 640, 1},
      {"60 s drag, 957 px canvas at 11.5,40", 11.5, 40, 957, 1},
      {"60 s drag, 1000.8 px canvas, 1.5 px ratio", 3.2, 17.6, 1000.8, 1.5},
      {"60 s drag, 375 px canvas, 3 px ratio", 0, 120.33, 375, 3},
  };
  for (const Layout& layout : layouts) {
    const std::vector<session::Step> steps = SynthesizedDrag(layout, 3600);
    std::string fragment;
    if (auto error = session::EncodeSessionLink(steps, fragment)) {
      std::printf("%s: %s\n", layout.name, error->c_str());
      ok = false;
      continue;
    }
    ok = RoundTrips(steps, fragment) && ok;
    std::printf("%-44s %8s %10zu\n", layout.name, "", fragment.size() + 1);
  }
  std::printf("(link: characters of the fragment with its '#', without the page's address)\n");
  return ok ? 0 : 1;
}
