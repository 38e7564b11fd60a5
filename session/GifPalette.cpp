#include "GifPalette.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace session {

namespace {

// The 8 x 8 ordered dither's thresholds, 0 to 63.
constexpr uint8_t kBayer[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                                  {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
                                  {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
                                  {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

// The dither's spread, in colour levels from the lowest to the highest
// threshold: enough to break up the steps between neighbouring palette
// colours in the trails, small enough not to show as a pattern.
constexpr int kDitherSpread = 20;

int Bin(int r, int g, int b) { return (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3); }

// 0xRRGGBB of a BGRA pixel.
uint32_t Rgb(const uint8_t* bgra) {
  return uint32_t{bgra[2]} << 16 | uint32_t{bgra[1]} << 8 | bgra[0];
}

// A slot for a colour in a table of mask + 1 slots; every bit of the colour
// moves the slot, so shades of one channel spread out.
size_t HashSlot(uint32_t rgb, size_t mask) {
  uint32_t h = rgb;
  h ^= h >> 16;
  h *= 0x85ebca6bu;
  h ^= h >> 13;
  h *= 0xc2b2ae35u;
  h ^= h >> 16;
  return h & mask;
}

// The lookup's cell of a colour: 6 bits a channel.
uint32_t Cell(int r, int g, int b) {
  return uint32_t(r >> 2) << 12 | uint32_t(g >> 2) << 6 | uint32_t(b >> 2);
}

// Exact colours tallied at most, before the rarer half is dropped.
constexpr size_t kMaxTallied = 1 << 16;

constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kWhite = 0xffffff;

struct Box {
  int low[3];
  int high[3];  // inclusive, in 5-bit bins
  uint64_t count = 0;
  int longest = 0;
  int range = 0;
};

}  // namespace

void GifPalette::Count(const uint8_t* bgra, int pixels) {
  if (pixels <= 0) return;
  size_t slots = 1024;
  while (slots < size_t{2} * static_cast<size_t>(pixels)) slots *= 2;
  if (fFrameColours.size() < slots) {
    fFrameColours.assign(slots, 0);
    fFrameCounts.assign(slots, 0);
  }
  const uint32_t floor = std::max(1, pixels / 1024);
  // The frame's bins first: a colour can cover `floor` pixels only in a
  // bin that holds as many, so only those bins' pixels are told apart.
  for (int i = 0; i < pixels; i++) {
    const uint8_t* pixel = bgra + size_t{4} * i;
    fFrameBins[Bin(pixel[2], pixel[1], pixel[0])]++;
  }
  // Runs of one colour count as one step: most of a frame is background.
  uint32_t run = 0;
  uint32_t length = 0;
  for (int i = 0; i < pixels; i++, bgra += 4) {
    if (fFrameBins[Bin(bgra[2], bgra[1], bgra[0])] < floor) continue;
    const uint32_t rgb = Rgb(bgra);
    if (rgb != run || length == 0) {
      if (length > 0) AddToFrame(run, length);
      run = rgb;
      length = 0;
    }
    length++;
  }
  if (length > 0) AddToFrame(run, length);
  for (size_t bin = 0; bin < fCounts.size(); bin++) {
    fCounts[bin] += fFrameBins[bin];
    fFrameBins[bin] = 0;
  }
  fCounted += static_cast<uint64_t>(pixels);

  for (uint32_t slot : fFrameUsed) {
    if (fFrameCounts[slot] >= floor) fExact[fFrameColours[slot] - 1] += fFrameCounts[slot];
    fFrameColours[slot] = 0;
    fFrameCounts[slot] = 0;
  }
  fFrameUsed.clear();
  // Bounded however long the clip: the rarer half goes when it grows.
  if (fExact.size() > kMaxTallied) {
    std::vector<uint64_t> counts;
    counts.reserve(fExact.size());
    for (const auto& [rgb, n] : fExact) counts.push_back(n);
    std::nth_element(counts.begin(), counts.begin() + counts.size() / 2, counts.end());
    const uint64_t median = counts[counts.size() / 2];
    std::erase_if(fExact, [&](const auto& entry) { return entry.second < median; });
  }
}

void GifPalette::AddToFrame(uint32_t rgb, uint32_t pixels) {
  const size_t mask = fFrameColours.size() - 1;
  size_t slot = HashSlot(rgb, mask);
  while (fFrameColours[slot] != 0 && fFrameColours[slot] != rgb + 1) slot = (slot + 1) & mask;
  if (fFrameColours[slot] == 0) {
    fFrameColours[slot] = rgb + 1;
    fFrameUsed.push_back(static_cast<uint32_t>(slot));
  }
  fFrameCounts[slot] += pixels;
}

void GifPalette::Build() {
  // The exact colours: black and white, then the most common that cover
  // enough of the clip.
  std::vector<uint32_t> exact = {kBlack, kWhite};
  std::vector<std::pair<uint64_t, uint32_t>> common;  // pixels, colour
  for (const auto& [rgb, n] : fExact)
    if (rgb != kBlack && rgb != kWhite && n * kExactShare >= fCounted) common.emplace_back(n, rgb);
  std::sort(common.begin(), common.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  for (const auto& [n, rgb] : common) {
    if (static_cast<int>(exact.size()) == kMaxExact) break;
    exact.push_back(rgb);
  }
  // Their pixels are matched already; the boxes share out the rest.
  std::vector<uint64_t> counts = fCounts;
  for (uint32_t rgb : exact) {
    const auto tallied = fExact.find(rgb);
    if (tallied == fExact.end()) continue;
    uint64_t& bin = counts[Bin(int(rgb >> 16), int(rgb >> 8 & 0xff), int(rgb & 0xff))];
    bin -= std::min(bin, tallied->second);
  }
  const int boxColours = kColours - static_cast<int>(exact.size());

  auto count = [&](int r, int g, int b) { return counts[r << 10 | g << 5 | b]; };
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
  while (static_cast<int>(boxes.size()) < boxColours) {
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
  for (size_t i = 0; i < exact.size(); i++) fEntries[i] = 0xff000000 | exact[i];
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
    fEntries[exact.size() + i] = entry;
  }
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
          const int dr = at[0] - colour[i][0], dg = at[1] - colour[i][1], db = at[2] - colour[i][2];
          const int distance = 2 * dr * dr + 4 * dg * dg + 3 * db * db;
          if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
          }
        }
        fLookup[r << 12 | g << 6 | b] = static_cast<uint8_t>(best);
      }

  fExactCells.assign(64 * 64 * 64 / 64, 0);
  fExactColours.assign(512, 0);
  fExactIndices.assign(512, 0);
  for (int i = 0; i < kColours; i++) {
    const uint32_t rgb = fEntries[i] & 0xffffff;
    const uint32_t cell = Cell(int(rgb >> 16), int(rgb >> 8 & 0xff), int(rgb & 0xff));
    fExactCells[cell >> 6] |= uint64_t{1} << (cell & 63);
    size_t slot = HashSlot(rgb, fExactColours.size() - 1);
    while (fExactColours[slot] != 0 && fExactColours[slot] != rgb + 1)
      slot = (slot + 1) & (fExactColours.size() - 1);
    if (fExactColours[slot] != 0) continue;  // the first index keeps it
    fExactColours[slot] = rgb + 1;
    fExactIndices[slot] = static_cast<uint8_t>(i);
  }
}

int GifPalette::ExactIndex(uint32_t rgb) const {
  const size_t mask = fExactColours.size() - 1;
  for (size_t slot = HashSlot(rgb, mask); fExactColours[slot] != 0; slot = (slot + 1) & mask)
    if (fExactColours[slot] == rgb + 1) return fExactIndices[slot];
  return -1;
}

void GifPalette::Map(const uint8_t* bgra, int width, int height, uint8_t* indices) const {
  for (int y = 0; y < height; y++) {
    const uint8_t* row = kBayer[y & 7];
    for (int x = 0; x < width; x++, bgra += 4) {
      // A colour of the palette stays itself, without a dither's speckles.
      const uint32_t cell = Cell(bgra[2], bgra[1], bgra[0]);
      if (fExactCells[cell >> 6] >> (cell & 63) & 1) {
        const int exact = ExactIndex(Rgb(bgra));
        if (exact >= 0) {
          *indices++ = static_cast<uint8_t>(exact);
          continue;
        }
      }
      const int offset = (row[x & 7] * kDitherSpread) / 63 - kDitherSpread / 2;
      const int r = std::clamp(bgra[2] + offset, 0, 255);
      const int g = std::clamp(bgra[1] + offset, 0, 255);
      const int b = std::clamp(bgra[0] + offset, 0, 255);
      *indices++ = fLookup[Cell(r, g, b)];
    }
  }
}

}  // namespace session
