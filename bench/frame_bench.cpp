// One whole busy frame as the render thread runs it: emission, a few
// hundred particles moved and plotted, the blur, the bitmap drawn into the
// window and synced on the headless display. Once with the blur the program
// uses and once with the straightforward loop, side by side.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "AppDefs.h"
#include "Application.h"
#include "OS.h"
#include "Bitmap.h"
#include "Blur.h"
#include "Render.h"
#include "View.h"
#include "Window.h"
#include "support/reference_blur.h"

namespace {

using BlurFunction = void (*)(uint8*);

void StraightforwardBlur(uint8* pixels) { ReferenceBlurFrame(pixels); }

class Frame {
 public:
  Frame()
      : fApp("application/x-vnd.Smirrel-bench"),
        fWindow(new BWindow(BRect(100, 100, 420, 299), "bench", B_TITLED_WINDOW, 0)),
        fView(new BView(BRect(0, 0, 320, 199), "View", B_FOLLOW_ALL, B_WILL_DRAW)),
        fBitmap(BRect(1, 1, 320, 200), B_RGBA32) {
    fWindow->AddChild(fView);
    // Shown, so that each frame's Sync() really hands it to the display.
    fWindow->Show();
    std::memset(fBitmap.Bits(), 0, kFrameBytes);
    SetFrameBuffer(fBitmap.Bits());
    mb = 1;
    // Into the steady state of a held button: a few hundred particles.
    for (int i = 0; i < 400; i++) Run(BlurFrame);
  }
  ~Frame() {
    particles.Access();
    while (particles.Loop()) {
      delete static_cast<Particle*>(particles.GetData());
      particles.RemoveCurrent();
    }
    // The window goes on its own thread, as when its close box is clicked.
    const thread_id thread = fWindow->Thread();
    fWindow->PostMessage(B_QUIT_REQUESTED);
    wait_for_thread(thread, nullptr);
  }

  void Run(BlurFunction blur) {
    // The pointer circles, as a hand would move it.
    mx = 160 + static_cast<int32>(100 * std::cos(fFrame * 0.05));
    my = 100 + static_cast<int32>(60 * std::sin(fFrame * 0.05));
    fWindow->Lock();
    EmitParticles(fFrame);
    MoveAndPlotParticles();
    blur(bbuf);
    fView->DrawBitmap(&fBitmap, BPoint(0, 0));
    fView->Sync();
    fWindow->Unlock();
    fFrame++;
  }

  int64 Particles() const {
    int64 count = 0;
    for (TDLINK* node = particles.first; node; node = node->next) count++;
    return count;
  }

 private:
  BApplication fApp;
  BWindow* fWindow;
  BView* fView;
  BBitmap fBitmap;
  int32 fFrame = 0;
};

void FrameWith(benchmark::State& state, BlurFunction blur) {
  Frame frame;
  for (auto _ : state) frame.Run(blur);
  state.counters["particles"] = static_cast<double>(frame.Particles());
}

void BM_FrameStraightforwardBlur(benchmark::State& state) {
  FrameWith(state, StraightforwardBlur);
}
void BM_Frame(benchmark::State& state) { FrameWith(state, BlurFrame); }

BENCHMARK(BM_FrameStraightforwardBlur)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Frame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
