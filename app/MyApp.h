// The application object: opens the main window when its loop is ready.
#pragma once

#include "Application.h"

class MyApp : public BApplication {
 public:
  MyApp();
  void ReadyToRun() override;
};
