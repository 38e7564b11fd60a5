// Window, view and alert constants.
#pragma once

#include "SupportDefs.h"

enum window_type : uint32 {
  B_UNTYPED_WINDOW = 0,
  B_TITLED_WINDOW = 1,
  B_MODAL_WINDOW = 3,
  B_DOCUMENT_WINDOW = 11,
  B_BORDERED_WINDOW = 20,
};

enum : uint32 {
  // Separate bits, to be combined with |. B_NOT_RESIZABLE is a bit of its own, not the sum of the
  // H and V ones, so a test for one does not find the others.
  B_NOT_MOVABLE = 0x00000001,
  B_NOT_CLOSABLE = 0x00000020,
  B_NOT_ZOOMABLE = 0x00000040,
  B_NOT_MINIMIZABLE = 0x00004000,
  B_NOT_RESIZABLE = 0x00000002,
  B_NOT_H_RESIZABLE = 0x00000004,
  B_NOT_V_RESIZABLE = 0x00000008,
};

enum : uint32 {
  B_CURRENT_WORKSPACE = 0,
  B_ALL_WORKSPACES = 0xffffffff,
};

// View resizing modes and flags.
enum : uint32 {
  B_FOLLOW_NONE = 0,
  B_FOLLOW_ALL = 0x1234,
  B_FOLLOW_LEFT_TOP = 0x0101,
};

enum : uint32 {
  // The top bit needs the unsigned type: 0x80000000 does not fit in an int32.
  B_WILL_DRAW = 0x20000000,
  B_FULL_UPDATE_ON_RESIZE = 0x80000000,
};

enum button_width : uint32 {
  B_WIDTH_AS_USUAL = 0,
  B_WIDTH_FROM_WIDEST = 1,
  B_WIDTH_FROM_LABEL = 2,
};

enum alert_type : uint32 {
  B_EMPTY_ALERT = 0,
  B_INFO_ALERT = 1,
  B_IDEA_ALERT = 2,
  B_WARNING_ALERT = 3,
  B_STOP_ALERT = 4,
};
