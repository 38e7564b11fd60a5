#include "Deflate.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace session {
namespace {

constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 258;
constexpr int64_t kWindow = 32768;
constexpr int kHashBits = 15;
// How hard the matcher looks: chain steps at most, a match long enough to
// stop looking, a match long enough not to look for a better one a byte
// later, one good enough to look only a quarter as far past it. In a
// PNG's filtered rows, small numbers mostly, a match shorter than six bytes
// costs more than its literals, which a Huffman code makes short.
constexpr int kMaxChain = 32;
constexpr int kNiceMatch = 128;
constexpr int kLazyMatch = 16;
constexpr int kGoodMatch = 8;
constexpr int kShortestTaken = 6;
// Symbols a block holds before its codes are chosen and it is written.
constexpr size_t kBlockSymbols = 16384;

constexpr int kLiteralCodes = 286;  // 0-255 bytes, 256 the end, 257-285 lengths
constexpr int kDistanceCodes = 30;
constexpr int kLengthCodes = 19;  // the code lengths' own alphabet
constexpr int kEndOfBlock = 256;

constexpr std::array<uint16_t, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                  15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                  67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<uint16_t, 30> kDistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<uint8_t, 30> kDistanceExtra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                    4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                    9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block gives its code lengths' code.
constexpr std::array<uint8_t, kLengthCodes> kLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                            11, 4,  12, 3, 13, 2, 14, 1, 15};

// Code (0-28, past 256) of each match length.
constexpr std::array<uint8_t, kMaxMatch + 1> kLengthCode = [] {
  std::array<uint8_t, kMaxMatch + 1> table{};
  for (int code = 0; code < 29; code++) {
    const int end = code + 1 < 29 ? kLengthBase[code + 1] : kMaxMatch + 1;
    for (int length = kLengthBase[code]; length < end; length++) table[length] = code;
  }
  return table;
}();

// Code (0-29) of each distance: of 1 to 256 directly, of those past by
// their 128s, as every code past 256 spans whole 128s.
constexpr std::array<uint8_t, 512> kDistanceCodeTable = [] {
  std::array<uint8_t, 512> table{};
  for (int code = 0; code < 30; code++) {
    const int end = code + 1 < 30 ? kDistanceBase[code + 1] : 32769;
    for (int distance = kDistanceBase[code]; distance < end; distance++) {
      if (distance <= 256)
        table[distance - 1] = code;
      else
        table[256 + ((distance - 1) >> 7)] = code;
    }
  }
  return table;
}();

int DistanceCode(int distance) {
  return distance <= 256 ? kDistanceCodeTable[distance - 1]
                         : kDistanceCodeTable[256 + ((distance - 1) >> 7)];
}

// One LZ77 symbol: a literal byte (distance 0) or a match.
struct Symbol {
  uint16_t value;     // the byte, or the match's length
  uint16_t distance;  // 1-32768, or 0
};

class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : fOut(out) {}

  // `count` bits of `bits`, the lowest first, count at most 32.
  void Put(uint32_t bits, int count) {
    fBuffer |= static_cast<uint64_t>(bits) << fCount;
    fCount += count;
    while (fCount >= 8) {
      fOut.push_back(static_cast<uint8_t>(fBuffer));
      fBuffer >>= 8;
      fCount -= 8;
    }
  }
  void AlignToByte() {
    if (fCount > 0) Put(0, 8 - fCount);
  }
  int64_t Position() const { return static_cast<int64_t>(fOut.size()) * 8 + fCount; }

 private:
  std::vector<uint8_t>& fOut;
  uint64_t fBuffer = 0;
  int fCount = 0;
};

// The lengths of a Huffman code for `freq` (symbols of frequency 0 get
// none), none longer than `limit`: the two-queue construction over the
// symbols by frequency, then symbol, so that equal inputs give equal codes;
// where the tree grows too deep the frequencies are halved and it is made
// again. At least two symbols must have a frequency.
void CodeLengths(const uint32_t* freq, int count, int limit, uint8_t* lengths) {
  std::vector<uint32_t> weights(freq, freq + count);
  std::vector<int> leaves;
  std::vector<uint64_t> weight;  // leaves first, then the inner nodes made
  std::vector<int> parent;
  for (;;) {
    leaves.clear();
    for (int symbol = 0; symbol < count; symbol++)
      if (weights[symbol] > 0) leaves.push_back(symbol);
    std::stable_sort(leaves.begin(), leaves.end(),
                     [&](int a, int b) { return weights[a] < weights[b]; });
    const int n = static_cast<int>(leaves.size());
    weight.assign(2 * n - 1, 0);
    parent.assign(2 * n - 1, -1);
    for (int i = 0; i < n; i++) weight[i] = weights[leaves[i]];
    int nextLeaf = 0, nextInner = n, made = n;
    auto take = [&] {
      if (nextLeaf < n && (nextInner == made || weight[nextLeaf] <= weight[nextInner]))
        return nextLeaf++;
      return nextInner++;
    };
    while (made < 2 * n - 1) {
      const int a = take(), b = take();
      weight[made] = weight[a] + weight[b];
      parent[a] = parent[b] = made;
      made++;
    }
    // Depths from the root (the last node made) down.
    std::vector<int> depth(2 * n - 1, 0);
    int deepest = 0;
    for (int node = 2 * n - 3; node >= 0; node--) {
      depth[node] = depth[parent[node]] + 1;
      deepest = std::max(deepest, depth[node]);
    }
    if (deepest <= limit) {
      std::fill(lengths, lengths + count, 0);
      for (int i = 0; i < n; i++) lengths[leaves[i]] = static_cast<uint8_t>(depth[i]);
      return;
    }
    for (uint32_t& w : weights)
      if (w > 0) w = (w + 1) / 2;
  }
}

// The canonical codes of `lengths`, each bit-reversed for the LSB-first
// stream.
void CanonicalCodes(const uint8_t* lengths, int count, uint16_t* codes) {
  std::array<int, 16> perLength{};
  for (int i = 0; i < count; i++) perLength[lengths[i]]++;
  perLength[0] = 0;
  std::array<int, 16> next{};
  int code = 0;
  for (int bits = 1; bits < 16; bits++) {
    code = (code + perLength[bits - 1]) << 1;
    next[bits] = code;
  }
  for (int i = 0; i < count; i++) {
    const int bits = lengths[i];
    if (bits == 0) {
      codes[i] = 0;
      continue;
    }
    int forward = next[bits]++, reversed = 0;
    for (int b = 0; b < bits; b++, forward >>= 1) reversed = (reversed << 1) | (forward & 1);
    codes[i] = static_cast<uint16_t>(reversed);
  }
}

// Two symbols at least have a frequency, so every code is a whole tree.
void KeepTwo(uint32_t* freq, int count) {
  int used = 0;
  for (int i = 0; i < count; i++) used += freq[i] > 0;
  for (int i = 0; used < 2 && i < count; i++)
    if (freq[i] == 0) {
      freq[i] = 1;
      used++;
    }
}

struct Codes {
  std::array<uint8_t, kLiteralCodes> literalLengths{};
  std::array<uint8_t, kDistanceCodes> distanceLengths{};
  std::array<uint16_t, kLiteralCodes> literalCodes{};
  std::array<uint16_t, kDistanceCodes> distanceCodes{};
  void MakeCodes() {
    CanonicalCodes(literalLengths.data(), kLiteralCodes, literalCodes.data());
    CanonicalCodes(distanceLengths.data(), kDistanceCodes, distanceCodes.data());
  }
};

const Codes& FixedCodes() {
  static const Codes codes = [] {
    // The fixed code has two literal codes more, 286 and 287, which no
    // block uses but which come before the nine-bit codes.
    std::array<uint8_t, kLiteralCodes + 2> lengths{};
    std::array<uint16_t, kLiteralCodes + 2> codes{};
    for (int i = 0; i < kLiteralCodes + 2; i++)
      lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    CanonicalCodes(lengths.data(), kLiteralCodes + 2, codes.data());
    Codes fixed;
    std::copy_n(lengths.begin(), kLiteralCodes, fixed.literalLengths.begin());
    std::copy_n(codes.begin(), kLiteralCodes, fixed.literalCodes.begin());
    fixed.distanceLengths.fill(5);
    CanonicalCodes(fixed.distanceLengths.data(), kDistanceCodes, fixed.distanceCodes.data());
    return fixed;
  }();
  return codes;
}

// A dynamic block's header: its code lengths, run-length coded.
struct DynamicHeader {
  int literals = 0, distances = 0, lengthCodes = 0;
  std::vector<uint8_t> runs;      // code-length symbols 0-18
  std::vector<uint8_t> runExtra;  // each one's extra bits' value
  std::array<uint8_t, kLengthCodes> lengths{};
  std::array<uint16_t, kLengthCodes> codes{};
  int64_t bits = 0;  // the header's size, BTYPE included
};

// The extra bits after a code-length symbol: 16 repeats the last length 3-6
// times, 17 and 18 give 3-10 and 11-138 zeros; 0-15 are lengths themselves.
constexpr int RunExtraBits(int symbol) {
  return symbol == 16 ? 2 : symbol == 17 ? 3 : symbol == 18 ? 7 : 0;
}

DynamicHeader MakeHeader(const Codes& codes) {
  DynamicHeader header;
  header.literals = kLiteralCodes;
  while (header.literals > 257 && codes.literalLengths[header.literals - 1] == 0) header.literals--;
  header.distances = kDistanceCodes;
  while (header.distances > 1 && codes.distanceLengths[header.distances - 1] == 0)
    header.distances--;
  std::vector<uint8_t> all(codes.literalLengths.begin(),
                           codes.literalLengths.begin() + header.literals);
  all.insert(all.end(), codes.distanceLengths.begin(),
             codes.distanceLengths.begin() + header.distances);
  std::array<uint32_t, kLengthCodes> freq{};
  auto run = [&](int symbol, int extra) {
    header.runs.push_back(static_cast<uint8_t>(symbol));
    header.runExtra.push_back(static_cast<uint8_t>(extra));
    freq[symbol]++;
  };
  for (size_t i = 0; i < all.size();) {
    const uint8_t length = all[i];
    size_t same = 1;
    while (i + same < all.size() && all[i + same] == length) same++;
    size_t left = same;
    if (length == 0) {
      while (left >= 11) {
        const size_t take = std::min<size_t>(left, 138);
        run(18, static_cast<int>(take - 11));
        left -= take;
      }
      if (left >= 3) {
        run(17, static_cast<int>(left - 3));
        left = 0;
      }
    } else {
      run(length, 0);
      left--;
      while (left >= 3) {
        const size_t take = std::min<size_t>(left, 6);
        run(16, static_cast<int>(take - 3));
        left -= take;
      }
    }
    for (; left > 0; left--) run(length, 0);
    i += same;
  }
  KeepTwo(freq.data(), kLengthCodes);
  CodeLengths(freq.data(), kLengthCodes, 7, header.lengths.data());
  CanonicalCodes(header.lengths.data(), kLengthCodes, header.codes.data());
  header.lengthCodes = kLengthCodes;
  while (header.lengthCodes > 4 && header.lengths[kLengthOrder[header.lengthCodes - 1]] == 0)
    header.lengthCodes--;
  header.bits = 2 + 5 + 5 + 4 + 3 * header.lengthCodes;
  for (size_t i = 0; i < header.runs.size(); i++) {
    const int symbol = header.runs[i];
    header.bits += header.lengths[symbol] + RunExtraBits(symbol);
  }
  return header;
}

class Compressor {
 public:
  Compressor(std::span<const uint8_t> data, std::vector<uint8_t>& out)
      : fData(data.data()),
        fSize(static_cast<int64_t>(data.size())),
        fBits(out),
        fHead(size_t{1} << kHashBits, -1),
        fPrevious(kWindow, -1) {
    fSymbols.reserve(kBlockSymbols);
  }

  void Run() {
    int64_t i = 0;
    bool pending = false;
    int pendingLength = 0, pendingDistance = 0;
    while (i < fSize) {
      int length = 0, distance = 0;
      if (!pending || pendingLength < kLazyMatch)
        Longest(i, pending ? pendingLength : 0, length, distance);
      Insert(i);
      if (pending && pendingLength >= kMinMatch && length <= pendingLength) {
        // The match a byte back is the better: it starts at i - 1.
        AddMatch(pendingLength, pendingDistance);
        const int64_t end = i - 1 + pendingLength;
        for (int64_t p = i + 1; p < end; p++) Insert(p);
        i = end;
        pending = false;
        continue;
      }
      if (pending) AddLiteral(fData[i - 1]);
      pending = true;
      pendingLength = length;
      pendingDistance = distance;
      i++;
    }
    if (pending) AddLiteral(fData[fSize - 1]);
    WriteBlock(true);
    fBits.AlignToByte();
  }

 private:
  uint32_t Hash(int64_t at) const {
    const uint32_t three =
        fData[at] | (uint32_t{fData[at + 1]} << 8) | (uint32_t{fData[at + 2]} << 16);
    return (three * 2654435761u) >> (32 - kHashBits);
  }

  void Insert(int64_t at) {
    if (at + kMinMatch > fSize) return;
    const uint32_t hash = Hash(at);
    fPrevious[at & (kWindow - 1)] = fHead[hash];
    fHead[hash] = at;
  }

  // The longest match for `at` longer than `better` (and than two bytes),
  // in `length` and `distance`; length 0 for none.
  void Longest(int64_t at, int better, int& length, int& distance) const {
    length = 0;
    const int limit = static_cast<int>(std::min<int64_t>(kMaxMatch, fSize - at));
    int best = std::max(better, kMinMatch - 1);
    if (limit < kMinMatch || best >= limit) return;
    int chain = better >= kGoodMatch ? kMaxChain / 4 : kMaxChain;
    const uint8_t* here = fData + at;
    int64_t candidate = fHead[Hash(at)];
    while (candidate >= 0 && at - candidate <= kWindow && chain-- > 0) {
      const uint8_t* there = fData + candidate;
      if (there[best] == here[best] && there[0] == here[0] && there[1] == here[1]) {
        int same = 2;
        while (same < limit && there[same] == here[same]) same++;
        if (same > best) {
          best = same;
          distance = static_cast<int>(at - candidate);
          length = same;
          if (same >= kNiceMatch || same == limit) break;
        }
      }
      candidate = fPrevious[candidate & (kWindow - 1)];
    }
    if (length < kShortestTaken) length = 0;
  }

  void AddLiteral(uint8_t byte) {
    fSymbols.push_back({byte, 0});
    fEnd++;
    if (fSymbols.size() >= kBlockSymbols) WriteBlock(false);
  }
  void AddMatch(int length, int distance) {
    fSymbols.push_back({static_cast<uint16_t>(length), static_cast<uint16_t>(distance)});
    fEnd += length;
    if (fSymbols.size() >= kBlockSymbols) WriteBlock(false);
  }

  // The block of the symbols so far, as the smallest of the three kinds.
  void WriteBlock(bool last) {
    std::array<uint32_t, kLiteralCodes> literalFreq{};
    std::array<uint32_t, kDistanceCodes> distanceFreq{};
    for (const Symbol& s : fSymbols) {
      if (s.distance == 0) {
        literalFreq[s.value]++;
      } else {
        literalFreq[257 + kLengthCode[s.value]]++;
        distanceFreq[DistanceCode(s.distance)]++;
      }
    }
    literalFreq[kEndOfBlock] = 1;
    Codes dynamic;
    KeepTwo(literalFreq.data(), kLiteralCodes);
    KeepTwo(distanceFreq.data(), kDistanceCodes);
    CodeLengths(literalFreq.data(), kLiteralCodes, 15, dynamic.literalLengths.data());
    CodeLengths(distanceFreq.data(), kDistanceCodes, 15, dynamic.distanceLengths.data());
    dynamic.MakeCodes();
    const DynamicHeader header = MakeHeader(dynamic);

    const int64_t dynamicBits = 1 + header.bits + DataBits(dynamic);
    const int64_t fixedBits = 3 + DataBits(FixedCodes());
    const int64_t bytes = fEnd - fStart;
    const int64_t pieces = std::max<int64_t>(1, (bytes + 65534) / 65535);
    const int64_t firstPad = (8 - (fBits.Position() + 3) % 8) % 8;
    const int64_t storedBits = pieces * (3 + 32) + firstPad + (pieces - 1) * 5 + 8 * bytes;

    if (storedBits < fixedBits && storedBits < dynamicBits) {
      WriteStored(last);
    } else if (fixedBits < dynamicBits) {
      fBits.Put(last ? 1 : 0, 1);
      fBits.Put(1, 2);
      WriteData(FixedCodes());
    } else {
      fBits.Put(last ? 1 : 0, 1);
      fBits.Put(2, 2);
      fBits.Put(header.literals - 257, 5);
      fBits.Put(header.distances - 1, 5);
      fBits.Put(header.lengthCodes - 4, 4);
      for (int i = 0; i < header.lengthCodes; i++) fBits.Put(header.lengths[kLengthOrder[i]], 3);
      for (size_t i = 0; i < header.runs.size(); i++) {
        const int symbol = header.runs[i];
        fBits.Put(header.codes[symbol], header.lengths[symbol]);
        fBits.Put(header.runExtra[i], RunExtraBits(symbol));
      }
      WriteData(dynamic);
    }
    fSymbols.clear();
    fStart = fEnd;
  }

  int64_t DataBits(const Codes& codes) const {
    int64_t bits = codes.literalLengths[kEndOfBlock];
    for (const Symbol& s : fSymbols) {
      if (s.distance == 0) {
        bits += codes.literalLengths[s.value];
      } else {
        const int length = kLengthCode[s.value], distance = DistanceCode(s.distance);
        bits += codes.literalLengths[257 + length] + kLengthExtra[length] +
                codes.distanceLengths[distance] + kDistanceExtra[distance];
      }
    }
    return bits;
  }

  void WriteData(const Codes& codes) {
    for (const Symbol& s : fSymbols) {
      if (s.distance == 0) {
        fBits.Put(codes.literalCodes[s.value], codes.literalLengths[s.value]);
        continue;
      }
      const int length = kLengthCode[s.value], distance = DistanceCode(s.distance);
      fBits.Put(codes.literalCodes[257 + length], codes.literalLengths[257 + length]);
      fBits.Put(s.value - kLengthBase[length], kLengthExtra[length]);
      fBits.Put(codes.distanceCodes[distance], codes.distanceLengths[distance]);
      fBits.Put(s.distance - kDistanceBase[distance], kDistanceExtra[distance]);
    }
    fBits.Put(codes.literalCodes[kEndOfBlock], codes.literalLengths[kEndOfBlock]);
  }

  void WriteStored(bool last) {
    int64_t at = fStart;
    do {
      const int64_t size = std::min<int64_t>(65535, fEnd - at);
      const bool final = last && at + size == fEnd;
      fBits.Put(final ? 1 : 0, 1);
      fBits.Put(0, 2);
      fBits.AlignToByte();
      fBits.Put(static_cast<uint32_t>(size), 16);
      fBits.Put(static_cast<uint32_t>(size) ^ 0xffff, 16);
      for (int64_t i = 0; i < size; i++) fBits.Put(fData[at + i], 8);
      at += size;
    } while (at < fEnd);
  }

  const uint8_t* fData;
  int64_t fSize;
  BitWriter fBits;
  std::vector<int64_t> fHead;
  std::vector<int64_t> fPrevious;
  std::vector<Symbol> fSymbols;
  int64_t fStart = 0;  // the first byte of the block being made
  int64_t fEnd = 0;    // the byte after its last symbol
};

}  // namespace

uint32_t Adler32(std::span<const uint8_t> data, uint32_t adler) {
  constexpr uint32_t kBase = 65521;
  // 5552 bytes at most between reductions keep the sums in 32 bits.
  uint32_t a = adler & 0xffff, b = adler >> 16;
  size_t at = 0;
  while (at < data.size()) {
    const size_t end = std::min(data.size(), at + 5552);
    for (; at < end; at++) {
      a += data[at];
      b += a;
    }
    a %= kBase;
    b %= kBase;
  }
  return (b << 16) | a;
}

std::vector<uint8_t> ZlibCompress(std::span<const uint8_t> data) {
  std::vector<uint8_t> out;
  out.reserve(data.size() / 2 + 64);
  // Deflate with a 32 KB window, the default level's flag; the header's
  // check makes it a multiple of 31.
  out.push_back(0x78);
  out.push_back(0x9c);
  Compressor(data, out).Run();
  const uint32_t adler = Adler32(data);
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(adler >> shift));
  return out;
}

}  // namespace session
