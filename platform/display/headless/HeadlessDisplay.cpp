#include "HeadlessDisplay.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace headless {

void Driver::WindowOpened(display::Host&, const display::WindowSpec&) {}
void Driver::WindowClosed(display::WindowId) {}
void Driver::FrameSynced(display::Host&, display::WindowId, const display::PixelView&) {}
void Driver::Flushed(display::WindowId, const display::PixelView&) {}

int32 Driver::AlertShown(const display::AlertSpec& alert) {
  return static_cast<int32>(alert.buttons.size()) - 1;
}

status_t Driver::LaunchRequested(const std::string&, const std::vector<std::string>&) {
  return B_OK;
}

namespace {

Driver gDefaultDriver;
Driver* gNextDriver = nullptr;

class HeadlessDisplay final : public display::Display {
 public:
  bool Open(display::Host& host, const char*, std::string&) override {
    fHost = &host;
    fDriver = gNextDriver ? gNextDriver : &gDefaultDriver;
    return true;
  }

  void OpenWindow(const display::WindowSpec& spec) override { fDriver->WindowOpened(*fHost, spec); }

  void CloseWindow(display::WindowId window) override { fDriver->WindowClosed(window); }

  void Present(display::WindowId window, const display::PixelView& pixels,
               bool frameSync) override {
    if (frameSync)
      fDriver->FrameSynced(*fHost, window, pixels);
    else
      fDriver->Flushed(window, pixels);
  }

  int32 ShowAlert(const display::AlertSpec& alert) override { return fDriver->AlertShown(alert); }

  status_t Launch(const char* signature, const std::vector<std::string>& args) override {
    return fDriver->LaunchRequested(signature, args);
  }

  void WaitForEvents(bigtime_t timeout) override {
    // The next request usually comes within microseconds (the render
    // thread's next frame): spin briefly before sleeping.
    const auto spinEnd = std::chrono::steady_clock::now() + std::chrono::microseconds(500);
    while (!fWakeFlag.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < spinEnd) {
    }
    std::unique_lock<std::mutex> lock(fMutex);
    auto woken = [&] { return fWakeFlag.load(std::memory_order_acquire); };
    if (timeout < 0)
      fWoken.wait(lock, woken);
    else
      fWoken.wait_for(lock, std::chrono::microseconds(timeout), woken);
    fWakeFlag.store(false, std::memory_order_relaxed);
  }

  void Wake() override {
    std::lock_guard<std::mutex> lock(fMutex);
    fWakeFlag.store(true, std::memory_order_release);
    fWoken.notify_all();
  }

 private:
  display::Host* fHost = nullptr;
  Driver* fDriver = nullptr;
  std::mutex fMutex;
  std::condition_variable fWoken;
  std::atomic<bool> fWakeFlag{false};  // written under fMutex
};

}  // namespace

void SetDriver(Driver* driver) { gNextDriver = driver; }

}  // namespace headless

std::unique_ptr<display::Display> display::CreateDisplay() {
  return std::make_unique<headless::HeadlessDisplay>();
}
