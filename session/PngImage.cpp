#include "PngImage.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "Crc32.h"
#include "Deflate.h"

namespace session {
namespace {

void PutWord(std::vector<uint8_t>& out, uint32_t word) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(word >> shift));
}

// A chunk: its length, type and data, and the CRC of type and data.
void PutChunk(std::vector<uint8_t>& out, const char (&type)[5], std::span<const uint8_t> data) {
  PutWord(out, static_cast<uint32_t>(data.size()));
  const size_t typeAt = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  PutWord(out, Crc32(out.data() + typeAt, out.size() - typeAt));
}

// The one of left, up and corner nearest to left + up - corner, in that
// order on a tie; as selects, without branches.
uint8_t Paeth(uint8_t a, uint8_t b, uint8_t c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  const uint8_t bOrC = pb <= pc ? b : c;
  return pa <= pb && pa <= pc ? a : bOrC;
}

constexpr size_t kPixelBytes = 3;

// What filter `type` (0 none, 1 sub, 2 up, 3 average, 4 Paeth) predicts of a
// byte from the one to its left, the one above and the one above that.
template <int type>
uint8_t Predict(uint8_t left, uint8_t up, uint8_t corner) {
  if constexpr (type == 1) return left;
  if constexpr (type == 2) return up;
  if constexpr (type == 3) return static_cast<uint8_t>((left + up) / 2);
  if constexpr (type == 4) return Paeth(left, up, corner);
  return 0;
}

// `row` filtered with `type` into `out`, `above` the row before it (zeros
// for the first); the filtered bytes read as signed numbers, the sum of
// their sizes.
template <int type>
uint64_t Filter(const uint8_t* row, const uint8_t* above, size_t size, uint8_t* out) {
  const size_t first = std::min(size, kPixelBytes);
  for (size_t i = 0; i < first; i++)
    out[i] = static_cast<uint8_t>(row[i] - Predict<type>(0, above[i], 0));
  for (size_t i = first; i < size; i++)
    out[i] = static_cast<uint8_t>(
        row[i] - Predict<type>(row[i - kPixelBytes], above[i], above[i - kPixelBytes]));
  uint64_t sum = 0;
  for (size_t i = 0; i < size; i++) sum += out[i] < 128 ? out[i] : 256 - out[i];
  return sum;
}

using FilterFunction = uint64_t (*)(const uint8_t*, const uint8_t*, size_t, uint8_t*);
constexpr std::array<FilterFunction, 5> kFilters = {Filter<0>, Filter<1>, Filter<2>, Filter<3>,
                                                    Filter<4>};

}  // namespace

std::vector<uint8_t> EncodePng(const PixelView& frame, PixelOrder order) {
  if (frame.width <= 0 || frame.height <= 0 || frame.bits == nullptr) return {};
  const size_t width = static_cast<size_t>(frame.width);
  const size_t height = static_cast<size_t>(frame.height);
  const size_t rowBytes = 3 * width;
  const int red = order == PixelOrder::kBgra ? 2 : 0, blue = 2 - red;

  // Each row as RGB, then as its filter's type byte and filtered bytes.
  std::vector<uint8_t> filtered((rowBytes + 1) * height);
  std::vector<uint8_t> above(rowBytes, 0), row(rowBytes);
  std::array<std::vector<uint8_t>, 5> tries;
  for (auto& t : tries) t.resize(rowBytes);
  for (size_t y = 0; y < height; y++) {
    const uint8_t* pixel = frame.bits + static_cast<size_t>(frame.bytesPerRow) * y;
    for (size_t x = 0; x < width; x++, pixel += 4) {
      row[3 * x + 0] = pixel[red];
      row[3 * x + 1] = pixel[1];
      row[3 * x + 2] = pixel[blue];
    }
    int best = 0;
    uint64_t bestCost = UINT64_MAX;
    for (int type = 0; type < 5; type++) {
      const uint64_t cost = kFilters[type](row.data(), above.data(), rowBytes, tries[type].data());
      if (cost < bestCost) {
        bestCost = cost;
        best = type;
      }
    }
    uint8_t* out = &filtered[(rowBytes + 1) * y];
    out[0] = static_cast<uint8_t>(best);
    std::copy(tries[best].begin(), tries[best].end(), out + 1);
    above.swap(row);
  }

  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<uint8_t> header;
  PutWord(header, static_cast<uint32_t>(width));
  PutWord(header, static_cast<uint32_t>(height));
  // 8 bits a channel, RGB; deflate, the adaptive filters, no interlace.
  header.insert(header.end(), {8, 2, 0, 0, 0});
  PutChunk(png, "IHDR", header);
  // The image data in chunks of at most a megabyte, as large as any
  // reader takes.
  const std::vector<uint8_t> data = ZlibCompress(filtered);
  constexpr size_t kChunk = size_t{1} << 20;
  for (size_t at = 0; at < data.size(); at += kChunk)
    PutChunk(png, "IDAT", std::span(data).subspan(at, std::min(kChunk, data.size() - at)));
  PutChunk(png, "IEND", {});
  return png;
}

}  // namespace session
