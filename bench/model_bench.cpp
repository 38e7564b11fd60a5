// The straightforward single-threaded loop of the toy's rules (the model
// that replay_model_test compares the replay tool with) over the long
// sessions in bench/: the baseline that bench/replay_wall.sh puts the
// replay tool's wall time beside. An iteration is one whole session.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/replay_model.h"

namespace {

std::string ReadSession(const char* name) {
  std::ifstream in(std::string(SMIRREL_BENCH_DIR) + "/" + name);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void ModelSession(benchmark::State& state, const char* name) {
  const std::string script = ReadSession(name);
  if (script.empty()) {
    state.SkipWithError((std::string("cannot read bench/") + name).c_str());
    return;
  }
  int64_t frames = 0;
  for (auto _ : state) {
    model::ModelScript session(script);
    while (const auto* frame = session.NextFrame()) {
      benchmark::DoNotOptimize(frame->data());
      frames++;
    }
  }
  state.counters["frames"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
}

BENCHMARK_CAPTURE(ModelSession, moves, "moves.txt")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(ModelSession, quiet, "quiet.txt")->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
