// The application: its message loop runs on the main thread and is also
// the display's event pump, and it serves what other threads ask of the
// display (presenting frames, alerts, launches).
#pragma once

#include "Looper.h"

class BApplication : public BLooper {
 public:
  // Main thread. Connects to the display; where no display can be had the
  // program says why on standard error and exits with status 1.
  explicit BApplication(const char* signature);
  ~BApplication() override;

  // Main thread. Calls ReadyToRun() once the loop runs, then handles
  // messages and display events until the application has quit and every
  // window has gone. Returns the main thread's id.
  virtual thread_id Run();
  // Any thread. Asks the loop to end once every window has gone.
  virtual void Quit();

  // Hook: once, on the main thread, when the loop has started.
  virtual void ReadyToRun();
  // Hook: B_QUIT_REQUESTED reached the application. The default says yes,
  // and the loop then ends as soon as every window has gone.
  bool QuitRequested() override;
  void DispatchMessage(BMessage* message, BHandler* target) override;

  const char* Signature() const;
};

extern BApplication* be_app;
