// How the desktop knows the program's windows: the application id as the
// window class and app id, and the program's icon on each window.
#pragma once

struct SDL_Window;

// Tells SDL the application id (X11 WM_CLASS, Wayland app_id), unless the
// environment names another class already. Called before SDL_Init.
void NameTheApplication();

// Gives the window the program's icon (X11 _NET_WM_ICON; Wayland has no
// window icons and ignores it). A failure leaves the desktop's default icon.
void SetProgramIcon(SDL_Window* window);
