// What SDL does not tell or do on an X11 desktop.
#pragma once

struct SDL_Window;

namespace display {

// The scale that Xft.dpi in the X resources of $DISPLAY asks for: GNOME,
// Xfce, MATE and Cinnamon set it with their scale. 0 when unset. Only when
// SDL runs on X11.
int XftScale();

// A title bar without maximise button or resize handles, before the window
// is mapped. Nothing on other desktops.
void FixedSizeDecorations(SDL_Window* window);

}  // namespace display
