// What a frame allocates: its new particles and their list nodes, nothing
// else. This binary counts every allocation made through operator new,
// thread by thread; the driver reads the render thread's count at each
// frame it is handed, which on the headless display happens on the render
// thread itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "AppDefs.h"
#include "support/program_harness.h"

namespace {
thread_local uint64_t tAllocations = 0;

void* Allocate(std::size_t size) {
  tAllocations++;
  if (void* bytes = std::malloc(size == 0 ? 1 : size)) return bytes;
  throw std::bad_alloc();
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
  tAllocations++;
  const std::size_t align = static_cast<std::size_t>(alignment);
  const std::size_t rounded = (size + align - 1) / align * align;
  if (void* bytes = std::aligned_alloc(align, rounded == 0 ? align : rounded)) return bytes;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, std::align_val_t a) { return AllocateAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return AllocateAligned(size, a); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

struct FrameCount {
  uint64_t allocations;
  int64_t newParticles;  // in the list after the frame and one pass old
};

// Holds the button down while the pointer circles for `frames` frames,
// then closes the window.
class CountingDriver : public headless::Driver {
 public:
  explicit CountingDriver(int frames) : fFrames(frames) {}

  void WindowOpened(display::Host& host, const display::WindowSetup& setup) override {
    fWindow = setup.id;
    host.PostPointer(fWindow, B_MOUSE_MOVED, BPoint(160, 100), 0);
    host.PostPointer(fWindow, B_MOUSE_DOWN, BPoint(160, 100), B_PRIMARY_MOUSE_BUTTON);
  }

  void FrameSynced(display::Host& host, display::WindowId, const display::PixelView&) override {
    // The window is locked by the render thread, which is this one.
    const uint64_t allocations = tAllocations - fAfterLastFrame;
    int64_t fresh = 0;
    for (TDLINK* node = particles.first; node != nullptr; node = node->next)
      if (static_cast<const Particle*>(node->data)->age == 1) fresh++;
    if (fCounts.size() < static_cast<size_t>(fFrames)) fCounts.push_back({allocations, fresh});
    if (fCounts.size() == static_cast<size_t>(fFrames) && !fClosed) {
      host.PostCloseRequest(fWindow);
      fClosed = true;
    } else if (!fClosed && fCounts.size() % 7 == 0) {
      // Now and then a new press (some of them bursts) somewhere else.
      const BPoint where(60 + fCounts.size() % 200, 40 + fCounts.size() % 120);
      host.PostPointer(fWindow, B_MOUSE_UP, where, 0);
      host.PostPointer(fWindow, B_MOUSE_MOVED, where, 0);
      host.PostPointer(fWindow, B_MOUSE_DOWN, where, B_PRIMARY_MOUSE_BUTTON);
    }
    // What this call allocated is not the next frame's.
    fAfterLastFrame = tAllocations;
  }

  std::vector<FrameCount> fCounts;

 private:
  int fFrames;
  display::WindowId fWindow = -1;
  bool fClosed = false;
  uint64_t fAfterLastFrame = 0;
};

TEST(FrameAllocations, OnlyNewParticlesAndTheirNodes) {
  std::srand(7);
  CountingDriver driver(300);
  RunProgramWith(driver);

  ASSERT_EQ(driver.fCounts.size(), 300u);
  int64_t particlesSeen = 0;
  // The first frame's count includes the render thread's own start.
  for (size_t frame = 1; frame < driver.fCounts.size(); frame++) {
    const FrameCount& count = driver.fCounts[frame];
    EXPECT_EQ(count.allocations, static_cast<uint64_t>(2 * count.newParticles))
        << "frame " << frame + 1 << " with " << count.newParticles << " new particles";
    particlesSeen += count.newParticles;
  }
  // The button was held throughout, with bursts: particles were made.
  EXPECT_GT(particlesSeen, 300);
}

}  // namespace
