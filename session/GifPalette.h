// A GIF's palette made for one clip: every frame's colours counted in a
// first pass, then cut into 255 colours (the 256th is left transparent,
// which the GIF encoder uses for pixels unchanged since the last frame),
// and frames mapped onto it with an ordered dither, which stays still from
// frame to frame where the picture does.
//
// True colours: black and full white are always in the palette, and so is
// any exact colour that covers at least 1/256 of the clip's pixels (up to
// kMaxExact of them, the most common first). A pixel whose colour is in the
// palette maps to that colour, undithered, so a black area stays (0, 0, 0).
//
// A pure function of the frames given, in standard C++ alone: the same
// frames give the same palette and the same indices on any platform.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace session {

class GifPalette {
 public:
  static constexpr int kColours = 255;
  static constexpr int kTransparent = 255;
  // An exact colour is kept when it covers 1 / kExactShare of the pixels.
  static constexpr int kExactShare = 256;
  static constexpr int kMaxExact = 64;

  // First pass: counts the colours of one BGRA frame of `pixels` pixels.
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
  void AddToFrame(uint32_t rgb, uint32_t pixels);
  void MakeLookup();
  int ExactIndex(uint32_t rgb) const;

  std::vector<uint64_t> fCounts = std::vector<uint64_t>(32 * 32 * 32, 0);
  uint64_t fCounted = 0;
  // The frame being counted: an open-addressed table of its exact colours
  // (colour + 1, 0 for a free slot) and the slots it used.
  std::vector<uint32_t> fFrameColours;
  std::vector<uint32_t> fFrameCounts;
  std::vector<uint32_t> fFrameUsed;
  std::vector<uint32_t> fFrameBins = std::vector<uint32_t>(32 * 32 * 32, 0);
  // Pixels of each exact colour, from the frames where it covered at least
  // 1/1024 of the frame: the area colours, not the blur's passing shades.
  std::unordered_map<uint32_t, uint64_t> fExact;

  std::array<uint32_t, 256> fEntries{};
  std::vector<uint8_t> fLookup;  // 64 x 64 x 64 cells of 6 bits a channel
  // The palette's own colours: a bit for each cell that holds one, and a
  // table from colour + 1 to its first index.
  std::vector<uint64_t> fExactCells;
  std::vector<uint32_t> fExactColours;
  std::vector<uint8_t> fExactIndices;
};

}  // namespace session
