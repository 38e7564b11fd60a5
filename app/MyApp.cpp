#include "MyApp.h"

#include "MyWindow.h"

MyApp::MyApp() : BApplication("application/x-vnd.Smirrel") {}

void MyApp::ReadyToRun() {
  // The window deletes itself when it quits.
  new MyWindow(BRect(100, 100, 420, 299));
}
