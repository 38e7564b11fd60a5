// Message codes of the toolkit.
#pragma once

#include "SupportDefs.h"

enum : uint32 {
  B_QUIT_REQUESTED = '_QRQ',
  B_READY_TO_RUN = '_RTR',
  B_MOUSE_DOWN = '_MDN',
  B_MOUSE_UP = '_MUP',
  B_MOUSE_MOVED = '_MMV',
  _UPDATE_ = '_UPD',
};

// Transit codes of B_MOUSE_MOVED, as its "be:transit" field and the
// MouseMoved hook's second argument.
enum : uint32 {
  B_ENTERED_VIEW = 0,
  B_INSIDE_VIEW = 1,
  B_EXITED_VIEW = 2,
  B_OUTSIDE_VIEW = 3,
};

// Mouse buttons, as the "buttons" field.
enum : uint32 {
  B_PRIMARY_MOUSE_BUTTON = 0x01,
  B_SECONDARY_MOUSE_BUTTON = 0x02,
  B_TERTIARY_MOUSE_BUTTON = 0x04,
};
