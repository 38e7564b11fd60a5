#include "HeadlessDisplay.h"

#include <condition_variable>
#include <mutex>

namespace headless {

void Driver::WindowOpened(display::Host&, const display::WindowSetup&) {}
void Driver::WindowClosed(display::WindowId) {}
void Driver::FrameSynced(display::Host&, display::WindowId, const display::PixelView&) {}
void Driver::Flushed(display::WindowId, const display::PixelView&) {}

int32 Driver::AlertShown(const display::AlertContent& alert) {
  return static_cast<int32>(alert.buttons.size()) - 1;
}

status_t Driver::LaunchRequested(const std::string&, const std::vector<std::string>&) {
  return B_OK;
}

namespace {

Driver gDefaultDriver;
Driver* gNextDriver = nullptr;
FramePath gNextFramePath = FramePath::kDrawingThread;

class HeadlessDisplay final : public display::Display {
 public:
  bool Open(display::Host& host, const char*, std::string&) override {
    fHost = &host;
    fDriver = gNextDriver ? gNextDriver : &gDefaultDriver;
    fFramePath = gNextFramePath;
    return true;
  }

  void OpenWindow(const display::WindowSetup& setup) override {
    std::lock_guard<std::mutex> lock(fDriverMutex);
    fDriver->WindowOpened(*fHost, setup);
  }

  void CloseWindow(display::WindowId window) override {
    std::lock_guard<std::mutex> lock(fDriverMutex);
    fDriver->WindowClosed(window);
  }

  // By default a frame goes to the driver on the thread that drew it:
  // nothing here needs the main thread, and handing every frame over to it
  // and back costs two trips through the scheduler. The main-thread path
  // takes that trip to run the desktop's frame path in process.
  bool PresentsOnAnyThread() const override { return fFramePath == FramePath::kDrawingThread; }

  void Present(display::WindowId window, const display::PixelView& pixels,
               bool frameSync) override {
    std::lock_guard<std::mutex> lock(fDriverMutex);
    if (frameSync)
      fDriver->FrameSynced(*fHost, window, pixels);
    else
      fDriver->Flushed(window, pixels);
  }

  int32 ShowAlert(const display::AlertContent& alert) override {
    std::lock_guard<std::mutex> lock(fDriverMutex);
    return fDriver->AlertShown(alert);
  }

  status_t Launch(const char* signature, const std::vector<std::string>& args) override {
    std::lock_guard<std::mutex> lock(fDriverMutex);
    return fDriver->LaunchRequested(signature, args);
  }

  void WaitForEvents(bigtime_t timeout) override {
    std::unique_lock<std::mutex> lock(fWakeMutex);
    if (timeout < 0)
      fWoken.wait(lock, [&] { return fWake; });
    else
      fWoken.wait_for(lock, std::chrono::microseconds(timeout), [&] { return fWake; });
    fWake = false;
  }

  void Wake() override {
    std::lock_guard<std::mutex> lock(fWakeMutex);
    fWake = true;
    fWoken.notify_all();
  }

 private:
  display::Host* fHost = nullptr;
  Driver* fDriver = nullptr;
  FramePath fFramePath = FramePath::kDrawingThread;  // set before any window opens
  std::mutex fDriverMutex;                           // one driver call at a time
  std::mutex fWakeMutex;
  std::condition_variable fWoken;
  bool fWake = false;
};

}  // namespace

void SetDriver(Driver* driver) { gNextDriver = driver; }
void SetFramePath(FramePath path) { gNextFramePath = path; }

}  // namespace headless

std::unique_ptr<display::Display> display::CreateDisplay() {
  return std::make_unique<headless::HeadlessDisplay>();
}
