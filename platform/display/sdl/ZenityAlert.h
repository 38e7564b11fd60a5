// The alert as a zenity dialog, for desktops where SDL has no message box
// of its own (Wayland).
//
// SDL would run zenity too, but with the first button as the default for
// Return, Escape as that first button, and no way to end the dialog when we
// end. Here the last button, the alert's default, answers Return, Escape
// and the dialog's close box, and the dialog ends with us.
#pragma once

#include <string>

#include "Display.h"

namespace display {

// Shows the alert and waits: the index of the pressed button, or -1 with a
// one-line reason in `error` when zenity is missing, fails or gives no
// answer. Main thread, with an AlertSignals in place: a signal then ends
// the dialog too.
int32 ShowZenityAlert(const AlertContent& alert, std::string& error);

}  // namespace display
