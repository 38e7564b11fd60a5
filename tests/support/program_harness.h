// Runs the whole program (MyApp, MyWindow, BlurView, DoIt) in this process
// over the headless display, driven step by step like the replay tool.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "HeadlessDisplay.h"
#include "MyApp.h"
#include "Render.h"

// What the program showed and asked for during one run.
struct ProgramRun {
  std::vector<display::WindowSetup> windows;
  int32 contentWidth = 0;
  int32 contentHeight = 0;
  std::vector<std::vector<uint8>> frames;   // window content after each frame
  std::vector<std::vector<uint8>> flushes;  // window content after each update
  std::vector<display::AlertContent> alerts;
  std::vector<std::pair<std::string, std::vector<std::string>>> launches;
  int overlappingCalls = 0;  // driver calls made while another was running
};

// A driver that runs `steps` of (events, frames) and then closes the window.
class ProgramDriver : public headless::Driver {
 public:
  struct Step {
    std::function<void(display::Host&, display::WindowId)> events;
    int frames = 0;
  };

  ProgramDriver(std::vector<Step> steps, int32 answer)
      : fSteps(std::move(steps)), fAnswer(answer) {}

  void WindowOpened(display::Host& host, const display::WindowSetup& setup) override {
    const CallGuard guard(*this);
    run.windows.push_back(setup);
    fWindow = setup.id;
    Advance(host);
  }
  void FrameSynced(display::Host& host, display::WindowId,
                   const display::PixelView& pixels) override {
    const CallGuard guard(*this);
    run.frames.push_back(Copy(pixels));
    fRemaining--;
    Advance(host);
  }
  void Flushed(display::WindowId, const display::PixelView& pixels) override {
    const CallGuard guard(*this);
    run.flushes.push_back(Copy(pixels));
  }
  int32 AlertShown(const display::AlertContent& alert) override {
    const CallGuard guard(*this);
    run.alerts.push_back(alert);
    return fAnswer;
  }
  status_t LaunchRequested(const std::string& signature,
                           const std::vector<std::string>& args) override {
    const CallGuard guard(*this);
    run.launches.push_back({signature, args});
    return B_OK;
  }

  ProgramRun run;

 private:
  // Counts a call that begins while another is still running.
  struct CallGuard {
    explicit CallGuard(ProgramDriver& driver) : fDriver(driver) {
      if (fDriver.fInCall.fetch_add(1) > 0) fDriver.fOverlaps.fetch_add(1);
    }
    ~CallGuard() {
      fDriver.fInCall.fetch_sub(1);
      fDriver.run.overlappingCalls = fDriver.fOverlaps.load();
    }
    ProgramDriver& fDriver;
  };

  std::vector<uint8> Copy(const display::PixelView& pixels) {
    run.contentWidth = pixels.width;
    run.contentHeight = pixels.height;
    std::vector<uint8> bytes;
    for (int32 y = 0; y < pixels.height; y++) {
      const uint8* row = pixels.bits + size_t(pixels.bytesPerRow) * y;
      bytes.insert(bytes.end(), row, row + size_t(pixels.width) * 4);
    }
    return bytes;
  }
  void Advance(display::Host& host) {
    while (fRemaining == 0) {
      if (fNext == fSteps.size()) {
        host.PostCloseRequest(fWindow);
        fRemaining = -1;
        return;
      }
      Step& step = fSteps[fNext++];
      if (step.events) step.events(host, fWindow);
      fRemaining = step.frames;
    }
  }

  std::vector<Step> fSteps;
  int32 fAnswer;
  size_t fNext = 0;
  int fRemaining = 0;
  display::WindowId fWindow = -1;
  std::atomic<int> fInCall{0};
  std::atomic<int> fOverlaps{0};
};

// Runs the program to its end over `driver`, from the state the program
// starts in, with its frames handed over on `path`.
inline void RunProgramWith(headless::Driver& driver,
                           headless::FramePath path = headless::FramePath::kDrawingThread) {
  ResetRenderState();
  headless::SetDriver(&driver);
  headless::SetFramePath(path);
  MyApp* app = new MyApp;
  app->Run();
  delete app;
  headless::SetFramePath(headless::FramePath::kDrawingThread);
  headless::SetDriver(nullptr);
}

// Runs the program through `steps`; `answer` is the closing alert's button.
inline ProgramRun RunProgram(std::vector<ProgramDriver::Step> steps, int32 answer = 1,
                             headless::FramePath path = headless::FramePath::kDrawingThread) {
  ProgramDriver driver(std::move(steps), answer);
  RunProgramWith(driver, path);
  return driver.run;
}
