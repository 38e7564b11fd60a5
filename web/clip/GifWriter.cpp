/*
 * Builds a GIF in one byte vector: the constructor lays down the header, colour table and loop
 * block, each Frame() appends a control block and an image, and Finish() adds the closing byte
 * after the last one. Frame() narrows the picture to the rectangle that differs from fPrevious,
 * Image() puts in the transparent index and scales, and Lzw compresses the indices into fOut.
 * Nothing reads fOut back, so a caller can empty it between frames.
 */
#include "GifWriter.h"

#include <algorithm>
#include <cstring>

namespace web {

namespace {

// LZW over 8-bit indices as GIF has it: codes from 9 to 12 bits, a clear
// code first and whenever the table is full, packed into sub-blocks of at
// most 255 bytes.
class Lzw {
 public:
  explicit Lzw(std::vector<uint8_t>& out) : fOut(out) {
    fOut.push_back(kMinCodeSize);
    // Sets the code width, which is 0 until then, so it has to come before the first Write().
    Reset();
    Write(kClear);
  }

  void Add(uint8_t index) {
    if (fPrefix < 0) {
      fPrefix = index;
      return;
    }
    // A known string's code and the index after it: code 258 then index 7 gives 258 * 256 + 7 =
    // 66055.
    const int32_t key = (fPrefix << 8) | index;
    uint32_t slot = Hash(key);
    // At most 3838 codes (258 to 4095) share the 16384 slots, so the probe always meets a free
    // one.
    while (fKeys[slot] != kFree) {
      if (fKeys[slot] == key) {
        fPrefix = fCodes[slot];
        return;
      }
      slot = (slot + 1) & (kSlots - 1);
    }
    Write(fPrefix);
    // The decoder reads one code behind: it widens its codes once the
    // table it has built reaches the next power of two.
    if (fNext == (1 << fWidth) && fWidth < kMaxWidth) fWidth++;
    // With fNext at 512 the prefix above still went out in 9 bits; 512 is assigned here and the
    // next write takes 10. At 4096 nothing is added, and the clear code must go out in 12 bits
    // before Reset() returns the width to 9.
    if (fNext < (1 << kMaxWidth)) {
      fKeys[slot] = key;
      fCodes[slot] = static_cast<uint16_t>(fNext++);
    } else {
      Write(kClear);
      Reset();
    }
    fPrefix = index;
  }

  void End() {
    if (fPrefix >= 0) Write(fPrefix);
    Write(kClear + 1);
    // Up to 7 bits can be left over; they go out as a last byte with zeros above them.
    if (fBits > 0) Byte(static_cast<uint8_t>(fAccumulator));
    Flush();
    fOut.push_back(0);
  }

 private:
  static constexpr int kMinCodeSize = 8;
  static constexpr int kClear = 1 << kMinCodeSize;
  static constexpr int kMaxWidth = 12;
  static constexpr uint32_t kSlots = 16384;  // a power of two, four times the codes
  static constexpr int32_t kFree = -1;

  static uint32_t Hash(int32_t key) {
    return (static_cast<uint32_t>(key) * 2654435761u >> 18) & (kSlots - 1);
  }

  void Reset() {
    // fCodes can keep its old values, as it is read only where fKeys matches.
    std::fill(fKeys.begin(), fKeys.end(), kFree);
    fNext = kClear + 2;
    fWidth = kMinCodeSize + 1;
  }

  // Packs codes lowest bits first. The first clear code, 256 in 9 bits, sends out a 0 byte and
  // leaves a single 1 bit for the next call.
  void Write(int code) {
    fAccumulator |= static_cast<uint32_t>(code) << fBits;
    fBits += fWidth;
    while (fBits >= 8) {
      Byte(static_cast<uint8_t>(fAccumulator));
      fAccumulator >>= 8;
      fBits -= 8;
    }
  }

  void Byte(uint8_t byte) {
    fBlock[fBlockSize++] = byte;
    if (fBlockSize == 255) Flush();
  }

  void Flush() {
    // A length of 0 ends the image data, so an empty block must not be written here.
    if (fBlockSize == 0) return;
    fOut.push_back(static_cast<uint8_t>(fBlockSize));
    fOut.insert(fOut.end(), fBlock, fBlock + fBlockSize);
    fBlockSize = 0;
  }

  std::vector<uint8_t>& fOut;
  std::vector<int32_t> fKeys = std::vector<int32_t>(kSlots, kFree);
  std::vector<uint16_t> fCodes = std::vector<uint16_t>(kSlots, 0);
  int fNext = 0;
  int fWidth = 0;
  int32_t fPrefix = -1;
  uint32_t fAccumulator = 0;
  int fBits = 0;
  uint8_t fBlock[255];
  int fBlockSize = 0;
};

}  // namespace

GifWriter::GifWriter(int width, int height, int scale, const std::array<uint32_t, 256>& entries,
                     int transparent)
    : fWidth(width), fHeight(height), fScale(scale), fTransparent(transparent) {
  fPrevious.resize(size_t(width) * height);
  const char kSignature[] = "GIF89a";
  fOut.insert(fOut.end(), kSignature, kSignature + 6);
  Word(width * scale);
  Word(height * scale);
  fOut.push_back(0xF7);  // a global table of 256 colours, 8 bits a channel
  fOut.push_back(0);     // background
  fOut.push_back(0);     // square pixels
  for (uint32_t entry : entries) {
    fOut.push_back(static_cast<uint8_t>(entry >> 16));
    fOut.push_back(static_cast<uint8_t>(entry >> 8));
    fOut.push_back(static_cast<uint8_t>(entry));
  }
  // Loops forever.
  const uint8_t kLoop[] = {0x21, 0xFF, 0x0B, 'N', 'E',  'T',  'S',  'C',  'A', 'P',
                           'E',  '2',  '.',  '0', 0x03, 0x01, 0x00, 0x00, 0x00};
  fOut.insert(fOut.end(), kLoop, kLoop + sizeof kLoop);
}

void GifWriter::Word(int value) {
  fOut.push_back(static_cast<uint8_t>(value));
  fOut.push_back(static_cast<uint8_t>(value >> 8));
}

void GifWriter::Frame(const uint8_t* indices, int hundredths) {
  Box box{0, 0, fWidth, fHeight};
  if (!fFirst) {
    // Starts inside out so that the first changed row sets every edge; if no row differs it stays
    // that way, which the test after the loop detects.
    box = Box{fWidth, fHeight, 0, 0};
    for (int y = 0; y < fHeight; y++) {
      const uint8_t* now = indices + size_t(fWidth) * y;
      const uint8_t* before = fPrevious.data() + size_t(fWidth) * y;
      if (std::memcmp(now, before, size_t(fWidth)) == 0) continue;
      // The row is known to differ, which stops both scans: changes at columns 2 and 5 give left 2
      // and right 6.
      int left = 0, right = fWidth;
      while (now[left] == before[left]) left++;
      while (now[right - 1] == before[right - 1]) right--;
      box.left = std::min(box.left, left);
      box.right = std::max(box.right, right);
      box.top = std::min(box.top, y);
      box.bottom = y + 1;
    }
    if (box.right <= box.left) box = Box{0, 0, 1, 1};  // unchanged: one transparent pixel
  }

  // Kept for the next frame; transparent where unchanged.
  const uint8_t kGraphicControl[] = {0x21, 0xF9, 0x04, 0x05};
  fOut.insert(fOut.end(), kGraphicControl, kGraphicControl + sizeof kGraphicControl);
  Word(std::clamp(hundredths, 1, 65535));
  fOut.push_back(static_cast<uint8_t>(fTransparent));
  fOut.push_back(0);
  Image(box, indices, !fFirst);
  // Has to follow Image(), which still compares against the old indices.
  std::memcpy(fPrevious.data(), indices, fPrevious.size());
  fFirst = false;
}

void GifWriter::Image(const Box& box, const uint8_t* indices, bool keepUnchanged) {
  fOut.push_back(0x2C);
  Word(box.left * fScale);
  Word(box.top * fScale);
  Word((box.right - box.left) * fScale);
  Word((box.bottom - box.top) * fScale);
  fOut.push_back(0);  // the global table, not interlaced
  Lzw lzw(fOut);
  fRow.resize(size_t(box.right - box.left) * fScale);
  for (int y = box.top; y < box.bottom; y++) {
    const uint8_t* now = indices + size_t(fWidth) * y;
    const uint8_t* before = fPrevious.data() + size_t(fWidth) * y;
    size_t at = 0;
    for (int x = box.left; x < box.right; x++) {
      const uint8_t index =
          keepUnchanged && now[x] == before[x] ? static_cast<uint8_t>(fTransparent) : now[x];
      // At scale 2, a box 3 wide fills 6 entries, and the row is then fed to the compressor twice.
      for (int s = 0; s < fScale; s++) fRow[at++] = index;
    }
    for (int s = 0; s < fScale; s++)
      for (uint8_t index : fRow) lzw.Add(index);
  }
  lzw.End();
}

void GifWriter::Finish() { fOut.push_back(0x3B); }

}  // namespace web
