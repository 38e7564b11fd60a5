// A test fixture with an application of the test's own, over a display that
// shows nothing. No loop runs, so what windows ask of the display just fails.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "Application.h"
#include "HeadlessDisplay.h"

template <class Base = ::testing::Test>
class AppTest : public Base {
 protected:
  void SetUp() override {
    headless::SetDriver(nullptr);
    fApp = std::make_unique<BApplication>("application/x-vnd.Test");
  }
  void TearDown() override { fApp.reset(); }

  std::unique_ptr<BApplication> fApp;
};

// A readable name for a test run on each frame path.
inline std::string FramePathName(const ::testing::TestParamInfo<headless::FramePath>& info) {
  return info.param == headless::FramePath::kMainThread ? "OnTheMainThread" : "OnTheDrawingThread";
}

namespace headless {
inline void PrintTo(FramePath path, std::ostream* out) {
  *out << (path == FramePath::kMainThread ? "main thread" : "drawing thread");
}
}  // namespace headless
