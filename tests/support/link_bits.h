// Session links made by hand, bit by bit as session/SessionLink.h lays them
// out, for links the encoder never writes: damaged ones, and ones past the
// decoder's limits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace link_bits {

inline uint32_t Crc32(const std::vector<uint8_t>& bytes) {
  uint32_t crc = 0xffffffffu;
  for (uint8_t byte : bytes) {
    crc ^= byte;
    for (int k = 0; k < 8; k++) crc = crc & 1 ? 0xedb88320u ^ (crc >> 1) : crc >> 1;
  }
  return ~crc;
}

inline std::string Base64Url(const std::vector<uint8_t>& bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string text;
  uint32_t chunk = 0;
  int bits = 0;
  for (uint8_t byte : bytes) {
    chunk = (chunk << 8) | byte;
    bits += 8;
    while (bits >= 6) text += kAlphabet[(chunk >> (bits -= 6)) & 63];
  }
  if (bits > 0) text += kAlphabet[(chunk << (6 - bits)) & 63];
  return text;
}

// The fragment ("v1." and the payload) of a body: its length, its
// checksum, the body.
inline std::string Fragment(const std::vector<uint8_t>& body) {
  std::vector<uint8_t> payload;
  for (uint64_t length = body.size();; length >>= 7) {
    payload.push_back(static_cast<uint8_t>((length & 0x7f) | (length >= 0x80 ? 0x80 : 0)));
    if (length < 0x80) break;
  }
  const uint32_t crc = Crc32(body);
  for (int k = 0; k < 4; k++) payload.push_back(static_cast<uint8_t>(crc >> (8 * k)));
  payload.insert(payload.end(), body.begin(), body.end());
  return "v1." + Base64Url(payload);
}

// A body's bits, low bit of each byte first.
class Bits {
 public:
  void Bit(bool bit) {
    if (fUsed == 0) fBytes.push_back(0);
    if (bit) fBytes.back() |= static_cast<uint8_t>(1u << fUsed);
    fUsed = (fUsed + 1) % 8;
  }
  // Exp-Golomb: k zeros, then the k + 1 bits of value + 1, high bit first.
  void Golomb(uint64_t value) {
    const uint64_t x = value + 1;
    int width = 0;
    while (width < 64 && (x >> width) > 1) width++;
    for (int i = 0; i < width; i++) Bit(false);
    for (int i = width; i >= 0; i--) Bit((x >> i) & 1);
  }
  const std::vector<uint8_t>& Bytes() const { return fBytes; }

 private:
  std::vector<uint8_t> fBytes;
  int fUsed = 0;
};

// The fragment of `count` steps of `frames` frames each, on the plain
// grids: what no encoder writes past the limits.
inline std::string FramesLink(uint64_t count, uint64_t frames) {
  Bits bits;
  bits.Golomb(count);
  bits.Golomb(0);  // the x grid: step 1
  bits.Golomb(0);  // the y grid
  for (uint64_t i = 0; i < count; i++) {
    bits.Bit(true);  // a frame count: 10
    bits.Bit(false);
    const bool same = i > 0 || frames == 1;
    bits.Bit(same);
    if (!same) bits.Golomb(frames);
  }
  return Fragment(bits.Bytes());
}

// The fragment of `count` moves to (x, x), a whole number, on the plain
// grids.
inline std::string MovesLink(uint64_t count, int64_t x) {
  Bits bits;
  bits.Golomb(count);
  bits.Golomb(0);  // the x grid: step 1
  bits.Golomb(0);  // the y grid
  for (uint64_t i = 0; i < count; i++) {
    bits.Bit(false);  // a move: 0
    for (int axis = 0; axis < 2; axis++) {
      // The grid index's change (zigzag), then no distance from its point.
      const int64_t change = i == 0 ? x : 0;
      bits.Golomb((static_cast<uint64_t>(change) << 1) ^ static_cast<uint64_t>(change >> 63));
      bits.Golomb(0);
    }
  }
  return Fragment(bits.Bytes());
}

}  // namespace link_bits
