// A test fixture with an application of the test's own, over a display that
// shows nothing. No loop runs, so what windows ask of the display just fails.
#pragma once

#include <gtest/gtest.h>

#include <memory>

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
