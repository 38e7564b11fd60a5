// Colours and colour spaces.
#pragma once

#include "SupportDefs.h"

struct rgb_color {
  uint8 red;
  uint8 green;
  uint8 blue;
  uint8 alpha;
};

enum color_space : uint32 {
  B_NO_COLOR_SPACE = 0x0000,
  B_RGB32 = 0x0008,   // blue, green, red, unused
  B_RGBA32 = 0x2008,  // blue, green, red, alpha
};

enum drawing_mode : uint32 {
  B_OP_COPY = 0,
};
