#include "GifPalette.h"

#include <algorithm>
#include <cmath>

namespace replay {

namespace {

// The 8 x 8 ordered dither's thresholds, 0 to 63.
constexpr uint8_t kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

// The dither's spread, in colour levels from the lowest to the highest
// threshold: enough to break up the steps between neighbouring palette
// colours in the trails, small enough not to show as a pattern.
constexpr int kDitherSpread = 20;

int Bin(int r, int g, int b) { return (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3); }

struct Box {
  int low[3];
  int high[3];  // inclusive, in 5-bit bins
  uint64_t count = 0;
  int longest = 0;
  int range = 0;
};

}  // namespace

void GifPalette::Count(const uint8_t* bgra, int pixels) {
  for (int i = 0; i < pixels; i++, bgra += 4) fCounts[Bin(bgra[2], bgra[1], bgra[0])]++;
}

void GifPalette::Build() {
  auto count = [&](int r, int g, int b) { return fCounts[r << 10 | g << 5 | b]; };
  // Shrinks a box to the bins it holds and measures it.
  auto fit = [&](Box& box) {
    int low[3] = {31, 31, 31}, high[3] = {0, 0, 0};
    box.count = 0;
    for (int r = box.low[0]; r <= box.high[0]; r++)
      for (int g = box.low[1]; g <= box.high[1]; g++)
        for (int b = box.low[2]; b <= box.high[2]; b++) {
          const uint64_t n = count(r, g, b);
          if (n == 0) continue;
          box.count += n;
          const int at[3] = {r, g, b};
          for (int c = 0; c < 3; c++) {
            low[c] = std::min(low[c], at[c]);
            high[c] = std::max(high[c], at[c]);
          }
        }
    if (box.count == 0) return;
    box.range = -1;
    for (int c = 0; c < 3; c++) {
      box.low[c] = low[c];
      box.high[c] = high[c];
      if (high[c] - low[c] > box.range) {
        box.range = high[c] - low[c];
        box.longest = c;
      }
    }
  };

  std::vector<Box> boxes(1);
  boxes[0] = Box{{0, 0, 0}, {31, 31, 31}};
  fit(boxes[0]);
  if (boxes[0].count == 0) boxes.clear();
  // One box for each colour but the last.
  while (static_cast<int>(boxes.size()) < kColours - 1) {
    // The box to split: many pixels over a wide range of colours. The
    // square root keeps the dark background, most of every frame, from
    // taking all the colours the bright trails need.
    int best = -1;
    double bestScore = 0;
    for (size_t i = 0; i < boxes.size(); i++) {
      if (boxes[i].range == 0) continue;
      const double score = std::sqrt(static_cast<double>(boxes[i].count)) * boxes[i].range;
      if (score > bestScore) {
        bestScore = score;
        best = static_cast<int>(i);
      }
    }
    if (best < 0) break;
    Box& box = boxes[best];
    const int c = box.longest;
    // Splits at the median along the longest side.
    std::vector<uint64_t> slice(32, 0);
    for (int r = box.low[0]; r <= box.high[0]; r++)
      for (int g = box.low[1]; g <= box.high[1]; g++)
        for (int b = box.low[2]; b <= box.high[2]; b++) {
          const int at[3] = {r, g, b};
          slice[at[c]] += count(r, g, b);
        }
    uint64_t sum = 0;
    int cut = box.low[c];
    for (int v = box.low[c]; v < box.high[c]; v++) {
      sum += slice[v];
      cut = v;
      if (sum * 2 >= box.count) break;
    }
    Box upper = box;
    box.high[c] = cut;
    upper.low[c] = cut + 1;
    fit(box);
    fit(upper);
    boxes.push_back(upper);
  }

  fEntries.fill(0xff000000);
  for (size_t i = 0; i < boxes.size(); i++) {
    double sum[3] = {0, 0, 0};
    const Box& box = boxes[i];
    for (int r = box.low[0]; r <= box.high[0]; r++)
      for (int g = box.low[1]; g <= box.high[1]; g++)
        for (int b = box.low[2]; b <= box.high[2]; b++) {
          const double n = static_cast<double>(count(r, g, b));
          sum[0] += n * (r * 8 + 4);
          sum[1] += n * (g * 8 + 4);
          sum[2] += n * (b * 8 + 4);
        }
    uint32_t entry = 0xff000000;
    for (int c = 0; c < 3; c++) {
      const int v = static_cast<int>(std::lround(sum[c] / static_cast<double>(box.count)));
      entry |= static_cast<uint32_t>(std::clamp(v, 0, 255)) << (16 - 8 * c);
    }
    fEntries[i] = entry;
  }
  // The last colour stays pure black, the background of every frame.
  fEntries[kTransparent] = 0x00000000;
  MakeLookup();
}

void GifPalette::Set(const std::array<uint32_t, 256>& entries) {
  fEntries = entries;
  fEntries[kTransparent] = 0x00000000;
  MakeLookup();
}

void GifPalette::MakeLookup() {
  fLookup.assign(64 * 64 * 64, 0);
  int colour[kColours][3];
  for (int i = 0; i < kColours; i++)
    for (int c = 0; c < 3; c++) colour[i][c] = (fEntries[i] >> (16 - 8 * c)) & 0xff;
  for (int r = 0; r < 64; r++)
    for (int g = 0; g < 64; g++)
      for (int b = 0; b < 64; b++) {
        const int at[3] = {r * 4 + 2, g * 4 + 2, b * 4 + 2};
        int best = 0, bestDistance = 1 << 30;
        for (int i = 0; i < kColours; i++) {
          const int dr = at[0] - colour[i][0], dg = at[1] - colour[i][1],
                    db = at[2] - colour[i][2];
          const int distance = 2 * dr * dr + 4 * dg * dg + 3 * db * db;
          if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
          }
        }
        fLookup[r << 12 | g << 6 | b] = static_cast<uint8_t>(best);
      }
}

void GifPalette::Map(const uint8_t* bgra, int width, int height, uint8_t* indices) const {
  for (int y = 0; y < height; y++) {
    const uint8_t* row = kBayer[y & 7];
    for (int x = 0; x < width; x++, bgra += 4) {
      // The black background stays black, without a dither's speckles.
      if ((bgra[0] | bgra[1] | bgra[2]) == 0) {
        *indices++ = fLookup[0];
        continue;
      }
      const int offset = (row[x & 7] * kDitherSpread) / 63 - kDitherSpread / 2;
      const int r = std::clamp(bgra[2] + offset, 0, 255);
      const int g = std::clamp(bgra[1] + offset, 0, 255);
      const int b = std::clamp(bgra[0] + offset, 0, 255);
      *indices++ = fLookup[(r >> 2) << 12 | (g >> 2) << 6 | (b >> 2)];
    }
  }
}

}  // namespace replay
