/*
 * Maps one key press with its modifiers to an action, keeping no state and carrying nothing out
 * itself.
 */
#include "DesktopKeys.h"

#include <SDL_keyboard.h>

namespace display {

KeyAction ActionForKey(int32_t key, uint16_t modifiers, bool repeat) {
  // A held key acts once.
  if (repeat) return KeyAction::kNone;
  // Each mask covers the left and the right key, so either one counts.
  const bool control = (modifiers & KMOD_CTRL) != 0;
  const bool other = (modifiers & (KMOD_ALT | KMOD_GUI)) != 0;
  const bool shift = (modifiers & KMOD_SHIFT) != 0;
  switch (key) {
    case SDLK_ESCAPE:
      return KeyAction::kClose;
    case SDLK_q:
      // Ctrl or Shift makes no difference to Q; only Alt or GUI stops it.
      return other ? KeyAction::kNone : KeyAction::kClose;
    case SDLK_w:
      return control && !other ? KeyAction::kClose : KeyAction::kNone;
    case SDLK_F11:
      return KeyAction::kToggleFullscreen;
    case SDLK_s:
      if (!control || other) return KeyAction::kNone;
      return shift ? KeyAction::kSavePicture : KeyAction::kSaveSession;
    case SDLK_l:
      // Shift is refused here, unlike for S, where it picks the picture.
      return control && !other && !shift ? KeyAction::kCopyLink : KeyAction::kNone;
    default:
      return KeyAction::kNone;
  }
}

}  // namespace display
