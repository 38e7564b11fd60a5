// A GIF's palette made for one clip: every frame's colours counted in a
// first pass, then cut into 255 colours (the 256th is left transparent,
// which the GIF encoder uses for pixels unchanged since the last frame),
// and frames mapped onto it with an ordered dither, which stays still from
// frame to frame where the picture does.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace replay {

class GifPalette {
 public:
  static constexpr int kColours = 255;
  static constexpr int kTransparent = 255;

  // First pass: counts the colours of a BGRA frame.
  void Count(const uint8_t* bgra, int pixels);
  // Makes the palette from the counted colours (any counts, none too).
  void Build();
  // Sets the palette outright (as the first pass sent it).
  void Set(const std::array<uint32_t, 256>& entries);

  // 0xAARRGGBB entries, as a PAL8 picture carries them.
  const std::array<uint32_t, 256>& Entries() const { return fEntries; }
  // Maps a BGRA picture of width x height onto palette indices.
  void Map(const uint8_t* bgra, int width, int height, uint8_t* indices) const;

 private:
  void MakeLookup();

  std::vector<uint64_t> fCounts = std::vector<uint64_t>(32 * 32 * 32, 0);
  std::array<uint32_t, 256> fEntries{};
  std::vector<uint8_t> fLookup;  // 64 x 64 x 64 cells of 6 bits a channel
};

}  // namespace replay
