#include "GlFreeWindows.h"

#include <SDL_vulkan.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <cstring>

namespace {

// What SDL asks while it loads "the Vulkan loader": the instance's
// extensions, among which it wants surfaces on Wayland. The layout of
// VkExtensionProperties, and VK_SUCCESS and VK_INCOMPLETE.
struct ExtensionProperties {
  char extensionName[256];
  uint32_t specVersion;
};
constexpr int32_t kSuccess = 0;
constexpr int32_t kIncomplete = 5;
constexpr const char* kExtensions[] = {"VK_KHR_surface", "VK_KHR_wayland_surface"};
constexpr uint32_t kExtensionCount = 2;

using ProcAddress = void (*)();
using GetInstanceProcAddress = ProcAddress (*)(void*, const char*);

// Only while SDL loads us: the answers are ours then, and the system's
// loader's at any other time.
std::atomic<bool> gAnswering{false};

int32_t EnumerateInstanceExtensions(const char*, uint32_t* count, ExtensionProperties* properties) {
  if (properties == nullptr) {
    *count = kExtensionCount;
    return kSuccess;
  }
  const uint32_t given = *count < kExtensionCount ? *count : kExtensionCount;
  for (uint32_t i = 0; i < given; i++) {
    std::memset(&properties[i], 0, sizeof properties[i]);
    std::strncpy(properties[i].extensionName, kExtensions[i],
                 sizeof properties[i].extensionName - 1);
    properties[i].specVersion = 1;
  }
  *count = given;
  return given < kExtensionCount ? kIncomplete : kSuccess;
}

GetInstanceProcAddress SystemLoader() {
  static const GetInstanceProcAddress loader = [] {
    void* library = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
    return library != nullptr
               ? reinterpret_cast<GetInstanceProcAddress>(dlsym(library, "vkGetInstanceProcAddr"))
               : nullptr;
  }();
  return loader;
}

}  // namespace

// Found by SDL with dlsym() in the executable (dlopen("") is the program).
extern "C" __attribute__((visibility("default"))) ProcAddress vkGetInstanceProcAddr(
    void* instance, const char* name) {
  if (gAnswering.load()) {
    if (instance == nullptr && std::strcmp(name, "vkEnumerateInstanceExtensionProperties") == 0)
      return reinterpret_cast<ProcAddress>(EnumerateInstanceExtensions);
    return nullptr;
  }
  const GetInstanceProcAddress system = SystemLoader();
  return system != nullptr ? system(instance, name) : nullptr;
}

namespace display {

Uint32 GlFreeWindowFlag() {
  gAnswering = true;
  const bool loaded = SDL_Vulkan_LoadLibrary("") == 0;
  gAnswering = false;
  return loaded ? SDL_WINDOW_VULKAN : 0;
}

}  // namespace display
