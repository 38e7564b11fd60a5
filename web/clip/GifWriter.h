// An animated GIF written a frame at a time from palette indices, for the
// page's clips: the replay tool's palette (GifPalette.h) maps the frames,
// this writes them, so the page's GIF shows the tool's pixels.
//
// Every frame keeps what the one before showed and covers only the
// rectangle where indices changed, with the palette's transparent index over
// the pixels inside it that did not; a frame with no change is one
// transparent pixel, kept for its delay. The clip loops forever.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace web {

class GifWriter {
 public:
  // A clip of frames of `width` x `height` indices, shown `scale` times
  // as large (each index a scale x scale block), on the 256 0xAARRGGBB
  // `entries`; index `transparent` is never a colour.
  GifWriter(int width, int height, int scale, const std::array<uint32_t, 256>& entries,
            int transparent);

  // One frame of width x height indices, shown for `hundredths` of a
  // second (at least 1). Its bytes are added to Bytes().
  void Frame(const uint8_t* indices, int hundredths);
  // The file's end.
  void Finish();

  // The bytes written since the last TakeBytes().
  const std::vector<uint8_t>& Bytes() const { return fOut; }
  void TakeBytes() { fOut.clear(); }

 private:
  struct Box {
    int left, top, right, bottom;  // right and bottom exclusive
  };
  void Word(int value);
  void Image(const Box& box, const uint8_t* indices, bool keepUnchanged);

  int fWidth;
  int fHeight;
  int fScale;
  int fTransparent;
  bool fFirst = true;
  std::vector<uint8_t> fPrevious;  // the last frame's indices
  std::vector<uint8_t> fOut;
  std::vector<uint8_t> fRow;  // one scaled row of the frame's box
};

}  // namespace web
