// One whole busy frame as the program renders it: the program itself over
// the headless display, its render thread (DoIt) running free with the
// button held and the pointer circling, a few hundred particles moving, the
// blur, the bitmap drawn and synced. An iteration is one frame: the
// benchmark's thread waits for the render thread's next Sync() and never
// holds it up. BlurFrame against the plain loop alone is blur_bench.
#include <benchmark/benchmark.h>

#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "AppDefs.h"
#include "HeadlessDisplay.h"
#include "Render.h"
#include "support/program_harness.h"

namespace {

// Frames before the timing starts: the steady state of a held button.
constexpr int64 kWarmUpFrames = 400;

// Counts the frames, moves the pointer after each one and closes the
// window when asked; answers the closing alert with "Nice!".
class FrameCounter : public headless::Driver {
 public:
  void WindowOpened(display::Host& host, const display::WindowSetup& setup) override {
    fWindow = setup.id;
    host.PostPointer(fWindow, B_MOUSE_MOVED, Pointer(0), 0);
    host.PostPointer(fWindow, B_MOUSE_DOWN, Pointer(0), B_PRIMARY_MOUSE_BUTTON);
  }

  // The render thread, with the window locked.
  void FrameSynced(display::Host& host, display::WindowId, const display::PixelView&) override {
    std::lock_guard<std::mutex> lock(fMutex);
    fFrames++;
    fParticles = CountLiveParticles();
    if (fCloseAsked && !fClosed) {
      host.PostCloseRequest(fWindow);
      fClosed = true;
    } else {
      // The pointer circles, as a hand would move it.
      host.PostPointer(fWindow, B_MOUSE_MOVED, Pointer(fFrames), B_PRIMARY_MOUSE_BUTTON);
    }
    fFrameDone.notify_all();
  }

  int32 AlertShown(const display::AlertContent& alert) override {
    return static_cast<int32>(alert.buttons.size()) - 1;
  }

  // Waits until the program has finished `frames` frames.
  void AwaitFrames(int64 frames) {
    std::unique_lock<std::mutex> lock(fMutex);
    fFrameDone.wait(lock, [&] { return fFrames >= frames; });
  }
  void AskToClose() {
    std::lock_guard<std::mutex> lock(fMutex);
    fCloseAsked = true;
  }
  int64 Particles() {
    std::lock_guard<std::mutex> lock(fMutex);
    return fParticles;
  }

 private:
  static BPoint Pointer(int64 frame) {
    return BPoint(160 + static_cast<int32>(100 * std::cos(frame * 0.05)),
                  100 + static_cast<int32>(60 * std::sin(frame * 0.05)));
  }

  std::mutex fMutex;
  std::condition_variable fFrameDone;
  display::WindowId fWindow = -1;
  int64 fFrames = 0;
  int64 fParticles = 0;
  bool fCloseAsked = false;
  bool fClosed = false;
};

void BM_Frame(benchmark::State& state) {
  std::srand(1);
  FrameCounter counter;
  // The program's main thread: its loop serves the display.
  std::thread program([&counter] { RunProgramWith(counter); });
  int64 frame = kWarmUpFrames;
  counter.AwaitFrames(frame);
  // Iteration i ends with frame i: a late wake-up is made up next time.
  for (auto _ : state) counter.AwaitFrames(++frame);
  state.counters["particles"] = static_cast<double>(counter.Particles());
  counter.AskToClose();
  program.join();
  ResetRenderState();
}

BENCHMARK(BM_Frame)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
