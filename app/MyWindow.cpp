/*
 * The constructor attaches the view before showing the window; a close request is first passed on
 * to the application.
 */
#include "MyWindow.h"

#include "Application.h"

MyWindow::MyWindow(BRect frame)
    : BWindow(frame, "Smirrel", B_TITLED_WINDOW, B_NOT_RESIZABLE | B_NOT_ZOOMABLE,
              B_CURRENT_WORKSPACE) {
  view = new BlurView(Bounds());
  AddChild(view);
  Show();
}

bool MyWindow::QuitRequested() {
  be_app->PostMessage(B_QUIT_REQUESTED);
  return BWindow::QuitRequested();
}
