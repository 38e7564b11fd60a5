#include "FrameHash.h"

#include <cstring>
#include <vector>

namespace session {

uint64_t FrameHash(const PixelView& pixels) {
  const uint8_t* bits = pixels.bits;
  const int32_t width = pixels.width;
  const int32_t height = pixels.height;
  const int32_t bytesPerRow = pixels.bytesPerRow;
  // A multiply and a shift per eight bytes, in four independent lanes so
  // that the processor runs them side by side: cheap enough to take at an
  // event, and any changed byte changes it.
  constexpr uint64_t kMultiplier = 0x9e3779b97f4a7c15ull;
  auto mix = [](uint64_t hash, uint64_t word) {
    hash = (hash ^ word) * kMultiplier;
    return hash ^ (hash >> 29);
  };
  auto load = [](const uint8_t* at) {
    uint64_t word;
    std::memcpy(&word, at, 8);
    return word;
  };
  const uint64_t size =
      (static_cast<uint64_t>(static_cast<uint32_t>(width)) << 32) | static_cast<uint32_t>(height);
  uint64_t lanes[4] = {mix(size, 1), mix(size, 2), mix(size, 3), mix(size, 4)};
  const size_t rowBytes = static_cast<size_t>(width > 0 ? width : 0) * 4;
  for (int32_t y = 0; y < height; y++) {
    const uint8_t* row = bits + static_cast<size_t>(y) * bytesPerRow;
    size_t i = 0;
    for (; i + 32 <= rowBytes; i += 32)
      for (int lane = 0; lane < 4; lane++) lanes[lane] = mix(lanes[lane], load(row + i + 8 * lane));
    for (; i + 8 <= rowBytes; i += 8) lanes[0] = mix(lanes[0], load(row + i));
    uint64_t tail = 0;
    std::memcpy(&tail, row + i, rowBytes - i);
    lanes[1] = mix(lanes[1], tail ^ (static_cast<uint64_t>(rowBytes - i) << 56));
  }
  uint64_t hash = size;
  for (uint64_t lane : lanes) hash = mix(hash, lane);
  return hash;
}

uint64_t ClearedFrameHash(int32_t width, int32_t height) {
  const std::vector<uint8_t> cleared(static_cast<size_t>(width) * static_cast<size_t>(height) * 4,
                                     0);
  return FrameHash({cleared.data(), width, height, width * 4});
}

}  // namespace session
