// What a key does on the desktop window. The alert has keys of its own.
#pragma once

#include <cstdint>

namespace display {

enum class KeyAction { kNone, kClose, kToggleFullscreen, kSaveSession, kSavePicture, kCopyLink };

// Escape, Q and Ctrl+W close as the close box does; F11 toggles full screen;
// Ctrl+S saves the session, Ctrl+Shift+S the picture, and Ctrl+L copies
// the session's link (SessionKeys.h).
// `key` is an SDL_Keycode, `modifiers` SDL_Keymod, `repeat` whether the key
// is held down and repeating.
KeyAction ActionForKey(int32_t key, uint16_t modifiers, bool repeat);

}  // namespace display
