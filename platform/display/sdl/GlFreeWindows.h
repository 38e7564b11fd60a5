// Wayland windows without OpenGL.
//
// SDL 2 makes every Wayland window ready for OpenGL: it loads EGL and a GL
// driver for it (where there is no GPU, Mesa's software rasterizer and
// LLVM, some 60 MB resident) even when nothing is ever drawn with GL. Only a
// window made for Vulkan is spared, and SDL makes one only when a Vulkan
// loader that offers Wayland surfaces is at hand. This program draws with
// neither (its frames go to the surface as wl_shm buffers): it answers
// SDL's one question about Vulkan itself, from vkGetInstanceProcAddr in its
// own executable (exported for it; CMakeLists.txt), and hands every other
// call to the system's Vulkan loader, if there is one.
#pragma once

#include <SDL.h>

namespace display {

// Main thread, after SDL_Init on Wayland: the window flag that makes SDL's
// windows without GL, or 0 where SDL will not take it. Once.
Uint32 GlFreeWindowFlag();

}  // namespace display
