// Speed of BlurFrame against the plain loop of the rule, on the same busy
// frame. Every iteration starts from the same saved frame: the copy back is
// made outside the timed part, and only the blur itself is timed, so both
// loops see identical bytes and an identically warm cache.
//
//   blur_bench --benchmark_repetitions=15 --benchmark_report_aggregates_only=true
//
// prints the medians and, at the end, how many times faster BlurFrame and
// each of its code paths are than the plain loop.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Blur.h"
#include "support/reference_blur.h"

namespace {

// Random colours, then a few frames of blurring with a few hundred bright
// dots added before each, as the program does.
const std::vector<uint8>& BusyFrame() {
  static const std::vector<uint8> frame = [] {
    std::vector<uint8> pixels(kFrameBytes);
    std::mt19937 random(12345);
    for (uint8& byte : pixels) byte = static_cast<uint8>(random());
    for (int32 pass = 0; pass < 8; pass++) {
      for (int32 dot = 0; dot < 300; dot++) pixels[random() % kFrameBytes] = 255;
      ReferenceBlurFrame(pixels.data());
    }
    return pixels;
  }();
  return frame;
}

template <typename Blur>
void TimeBlur(benchmark::State& state, Blur blur) {
  const std::vector<uint8>& busy = BusyFrame();
  std::vector<uint8> frame(kFrameBytes);
  for (auto _ : state) {
    std::memcpy(frame.data(), busy.data(), kFrameBytes);
    benchmark::ClobberMemory();
    const auto start = std::chrono::steady_clock::now();
    blur(frame.data());
    benchmark::ClobberMemory();
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}

void BM_BlurStraightforward(benchmark::State& state) { TimeBlur(state, ReferenceBlurFrame); }

void BM_BlurFast(benchmark::State& state) { TimeBlur(state, BlurFrame); }

// Each code path BlurFrame can pick: 0 portable, 1 SSE2, 2 AVX2.
void BM_BlurPath(benchmark::State& state) {
  const int32 path = static_cast<int32>(state.range(0));
  if (!BlurPathAvailable(path)) {
    state.SkipWithError("path not available on this CPU");
    return;
  }
  TimeBlur(state, [path](uint8* pixels) { BlurFrameOnPath(path, pixels); });
}

BENCHMARK(BM_BlurStraightforward)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlurFast)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlurPath)
    ->DenseRange(0, kBlurPathCount - 1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The console report, then each blur's speed-up over the plain loop, from
// the medians when there are repetitions and from the single run if not.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      if (median || single)
        times_[run.run_name.function_name +
               (run.run_name.args.empty() ? "" : "/" + run.run_name.args)] =
            run.GetAdjustedRealTime();
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto base = times_.find("BM_BlurStraightforward");
    if (base == times_.end()) return;
    for (const auto& [name, time] : times_) {
      if (name == base->first || time <= 0) continue;
      std::printf("%-28s %6.2fx the straightforward loop\n", name.c_str(), base->second / time);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
