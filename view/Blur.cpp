// The in-place blur, computed many pixels at a time.
//
// Why the bytes are the same as the one-byte-at-a-time rule: take one
// channel and number its bytes by pixel index i. The rule is
//   x[i] = (s[i] + x[i-1]) >> 2,   s[i] = below + above + right,
// where above is this pass's new value, below and right are still old, and
// x[319] is the untouched last pixel of row 0. Flooring composes exactly,
// floor((floor(a / 4) + b) / 4) = floor((a + 4b) / 16) for whole a, b >= 0,
// so four steps at once are
//   x[i] = (w[i] + x[i-4]) >> 8,   w[i] = 64 s[i] + 16 s[i-1] + 4 s[i-2] + s[i-3],
// which is again the exact integer value of the rule. w is at most
// 765 * 85 = 65025 and x at most 255, so w + x fits 16 bits unsigned.
// Each pixel now waits only for the pixel four to its left, so four pixels
// of all four channels (16 lanes of 16 bits) step together, and a whole
// row's s can be formed before the row's serial part: right and below are
// old bytes, and above is the previous row, already done. w is built in
// two steps, q[i] = 16 s[i] + s[i-2] and w[i] = 4 q[i] + q[i-1].
// At the start of row 1 nothing to the left is blurred, so the first four
// steps start from x[316..318] = 0, x[319] as is, s[318] = 0,
// s[319] = 4 x[319] and q[319] = 64 x[319]; substituting shows that these
// give the one-step values of pixels 320 to 323 exactly. Each later row
// continues the same sequences through its first pixels. Alpha lanes are
// computed too but never stored: the stores blend the old alpha back in.

#include "Blur.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define SMIRREL_BLUR_AVX2 1
#endif

namespace {

constexpr int32 kRowBytes = kFrameWidth * 4;

// Byte c of the last pixel of row 0: the left neighbour of pixel 320.
inline uint8 Corner(const uint8* pixels, int32 c) { return pixels[4 * (kFirstPlottable - 1) + c]; }

// One byte at a time, as the rule says, with each channel's left neighbour
// held in a register instead of being read back from the byte just written.
void BlurFramePortable(uint8* pixels) {
  uint32 red = Corner(pixels, 2);
  uint32 green = Corner(pixels, 1);
  uint32 blue = Corner(pixels, 0);
  uint8* p = pixels + 4 * kFirstPlottable;
  uint8* const end = pixels + 4 * kEndPlottable;
  for (; p < end; p += 4) {
    red = (p[2 + kRowBytes] + p[2 - kRowBytes] + p[2 + 4] + red) >> 2;
    p[2] = static_cast<uint8>(red);
    green = (p[1 + kRowBytes] + p[1 - kRowBytes] + p[1 + 4] + green) >> 2;
    p[1] = static_cast<uint8>(green);
    blue = (p[0 + kRowBytes] + p[0 - kRowBytes] + p[0 + 4] + blue) >> 2;
    p[0] = static_cast<uint8>(blue);
  }
}

#if defined(__SSE2__)

// 16-bit lanes of one row of q, with room in front for q[i-1] of pixel 0.
constexpr int32 kLeadLanes = 16;
constexpr int32 kRowLanes = kLeadLanes + kFrameWidth * 4;

// Two pixels (8 lanes) to a register. A pixel depends on the one four to its
// left, i.e. on the register two back, so the row runs as two interleaved
// chains; s[i-2] is the previous register, and q[i-1] is read back from the
// row of q stored while the previous row was done.
inline __m128i Sse2Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void Sse2Store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// Stores q of four pixels from their s; sumB holds s of the two pixels
// before them and becomes s of the last two.
inline void Sse2StoreQ(uint16* q, __m128i sA, __m128i sB, __m128i& sumB, __m128i sixteen) {
  Sse2Store(q, _mm_add_epi16(_mm_mullo_epi16(sA, sixteen), sumB));
  Sse2Store(q + 8, _mm_add_epi16(_mm_mullo_epi16(sB, sixteen), sA));
  sumB = sB;
}

// Blurs the row at line from its q and, unless it is the last row, stores
// the next row's q. chainA and chainB hold x of the last four pixels.
template <bool kNext>
inline void Sse2Row(uint8* line, const uint16* q, uint16* qNext, __m128i& chainA, __m128i& chainB,
                    __m128i& sumB) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i four = _mm_set1_epi16(4);
  const __m128i sixteen = _mm_set1_epi16(16);
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  __m128i xA = chainA, xB = chainB, sB = sumB;
  for (int32 k = 0; k < kFrameWidth / 4; k++, line += 16, q += 16, qNext += 16) {
    __m128i wA = _mm_add_epi16(_mm_mullo_epi16(Sse2Load(q), four), Sse2Load(q - 4));
    __m128i wB = _mm_add_epi16(_mm_mullo_epi16(Sse2Load(q + 8), four), Sse2Load(q + 4));
    // Finish w before adding the chain, so each step waits for one add
    // and one shift, not for the whole sum. (On WebAssembly, where these
    // intrinsics become SIMD128, the engine schedules: nothing to hide.)
#if defined(__x86_64__) || defined(__i386__)
    asm("" : "+x"(wA), "+x"(wB));
#endif
    xA = _mm_srli_epi16(_mm_add_epi16(wA, xA), 8);
    xB = _mm_srli_epi16(_mm_add_epi16(wB, xB), 8);
    if (kNext) {
      const __m128i below = Sse2Load(line + 2 * kRowBytes);
      const __m128i right = Sse2Load(line + kRowBytes + 4);
      const __m128i nextA = _mm_add_epi16(
          xA, _mm_add_epi16(_mm_unpacklo_epi8(below, zero), _mm_unpacklo_epi8(right, zero)));
      const __m128i nextB = _mm_add_epi16(
          xB, _mm_add_epi16(_mm_unpackhi_epi8(below, zero), _mm_unpackhi_epi8(right, zero)));
      Sse2StoreQ(qNext, nextA, nextB, sB, sixteen);
    }
    const __m128i bytes = _mm_packus_epi16(xA, xB);
    Sse2Store(line,
              _mm_or_si128(_mm_andnot_si128(alpha, bytes), _mm_and_si128(alpha, Sse2Load(line))));
  }
  chainA = xA;
  chainB = xB;
  sumB = sB;
}

void BlurFrameSse2(uint8* pixels) {
  alignas(16) uint16 rows[2][kRowLanes];
  uint16* q = rows[0] + kLeadLanes;
  uint16* qNext = rows[1] + kLeadLanes;
  const __m128i zero = _mm_setzero_si128();
  const __m128i sixteen = _mm_set1_epi16(16);
  alignas(16) uint16 init[8] = {};
  for (int32 c = 0; c < 4; c++) init[4 + c] = Corner(pixels, c);
  __m128i chainA = zero;
  __m128i chainB = _mm_load_si128(reinterpret_cast<const __m128i*>(init));
  __m128i sumB = _mm_slli_epi16(chainB, 2);
  for (int32 c = 0; c < 4; c++) q[-4 + c] = static_cast<uint16>(64 * Corner(pixels, c));
  // q of row 1, from the untouched rows 0 and 2 and row 1 itself.
  const uint8* line = pixels + kRowBytes;
  for (int32 k = 0; k < kFrameWidth / 4; k++, line += 16) {
    const __m128i above = Sse2Load(line - kRowBytes);
    const __m128i below = Sse2Load(line + kRowBytes);
    const __m128i right = Sse2Load(line + 4);
    const __m128i sA = _mm_add_epi16(
        _mm_unpacklo_epi8(above, zero),
        _mm_add_epi16(_mm_unpacklo_epi8(below, zero), _mm_unpacklo_epi8(right, zero)));
    const __m128i sB = _mm_add_epi16(
        _mm_unpackhi_epi8(above, zero),
        _mm_add_epi16(_mm_unpackhi_epi8(below, zero), _mm_unpackhi_epi8(right, zero)));
    Sse2StoreQ(q + 16 * k, sA, sB, sumB, sixteen);
  }
  for (int32 row = 1; row < kFrameHeight - 2; row++) {
    Sse2Row<true>(pixels + row * kRowBytes, q, qNext, chainA, chainB, sumB);
    // q[i-1] of the next row's first pixel is q of this row's last one.
    std::memcpy(qNext - 4, q + 4 * (kFrameWidth - 1), 4 * sizeof(uint16));
    uint16* done = q;
    q = qNext;
    qNext = done;
  }
  Sse2Row<false>(pixels + (kFrameHeight - 2) * kRowBytes, q, qNext, chainA, chainB, sumB);
}

#endif  // __SSE2__

#if SMIRREL_BLUR_AVX2

#define SMIRREL_AVX2 __attribute__((target("avx2"), always_inline)) inline

// Four pixels (16 lanes) to a register; the register before holds the
// pixels four to the left. The next row's q is formed from each x as soon
// as it is known; s[i-2] is one lane swap of this register and the one
// before, and q[i-1] is read back from the stored row of q.
struct Avx2Constants {
  __m256i four, sixteen, alpha;
};

SMIRREL_AVX2 __m256i Avx2Widen(const uint8* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

SMIRREL_AVX2 __m256i Avx2Load(const uint16* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

SMIRREL_AVX2 __m256i Avx2Q(__m256i sum, __m256i& sumBefore, const Avx2Constants& k) {
  const __m256i twoBack = _mm256_permute2x128_si256(sumBefore, sum, 0x21);
  sumBefore = sum;
  return _mm256_add_epi16(_mm256_mullo_epi16(sum, k.sixteen), twoBack);
}

template <bool kNext>
SMIRREL_AVX2 void Avx2Row(uint8* line, const uint16* q, uint16* qNext, __m256i& chain,
                          __m256i& sumBefore, const Avx2Constants& k) {
  for (int32 m = 0; m < kFrameWidth / 4; m += 2, line += 32, q += 32, qNext += 32) {
    __m256i w0 = _mm256_add_epi16(_mm256_mullo_epi16(Avx2Load(q), k.four), Avx2Load(q - 4));
    __m256i w1 = _mm256_add_epi16(_mm256_mullo_epi16(Avx2Load(q + 16), k.four), Avx2Load(q + 12));
    // Finish w before adding the chain, so each step waits for one add
    // and one shift, not for the whole sum.
    asm("" : "+x"(w0), "+x"(w1));
    const __m256i x0 = _mm256_srli_epi16(_mm256_add_epi16(w0, chain), 8);
    const __m256i x1 = _mm256_srli_epi16(_mm256_add_epi16(w1, x0), 8);
    chain = x1;
    if (kNext) {
      const uint8* next = line + kRowBytes;
      const __m256i c0 = _mm256_add_epi16(Avx2Widen(next + kRowBytes), Avx2Widen(next + 4));
      const __m256i c1 = _mm256_add_epi16(Avx2Widen(next + 16 + kRowBytes), Avx2Widen(next + 20));
      _mm256_store_si256(reinterpret_cast<__m256i*>(qNext),
                         Avx2Q(_mm256_add_epi16(x0, c0), sumBefore, k));
      _mm256_store_si256(reinterpret_cast<__m256i*>(qNext + 16),
                         Avx2Q(_mm256_add_epi16(x1, c1), sumBefore, k));
    }
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(x0, x1), 0xD8);
    const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(line), _mm256_blendv_epi8(bytes, old, k.alpha));
  }
}

__attribute__((target("avx2"))) void BlurFrameAvx2(uint8* pixels) {
  alignas(32) uint16 rows[2][kRowLanes];
  uint16* q = rows[0] + kLeadLanes;
  uint16* qNext = rows[1] + kLeadLanes;
  Avx2Constants k;
  k.four = _mm256_set1_epi16(4);
  k.sixteen = _mm256_set1_epi16(16);
  // Hidden from the compiler so the scaling stays as multiplies: as shifts
  // it would compete with the widening and lane moves for the same ports.
  asm("" : "+x"(k.four), "+x"(k.sixteen));
  k.alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  alignas(32) uint16 init[16] = {};
  for (int32 c = 0; c < 4; c++) init[12 + c] = Corner(pixels, c);
  __m256i chain = _mm256_load_si256(reinterpret_cast<const __m256i*>(init));
  __m256i sumBefore = _mm256_slli_epi16(chain, 2);
  for (int32 c = 0; c < 4; c++) q[-4 + c] = static_cast<uint16>(64 * Corner(pixels, c));
  // q of row 1, from the untouched rows 0 and 2 and row 1 itself.
  const uint8* line = pixels + kRowBytes;
  for (int32 m = 0; m < kFrameWidth / 4; m++, line += 16) {
    const __m256i sum =
        _mm256_add_epi16(_mm256_add_epi16(Avx2Widen(line - kRowBytes), Avx2Widen(line + kRowBytes)),
                         Avx2Widen(line + 4));
    _mm256_store_si256(reinterpret_cast<__m256i*>(q + 16 * m), Avx2Q(sum, sumBefore, k));
  }
  for (int32 row = 1; row < kFrameHeight - 2; row++) {
    Avx2Row<true>(pixels + row * kRowBytes, q, qNext, chain, sumBefore, k);
    // q[i-1] of the next row's first pixel is q of this row's last one.
    std::memcpy(qNext - 4, q + 4 * (kFrameWidth - 1), 4 * sizeof(uint16));
    uint16* done = q;
    q = qNext;
    qNext = done;
  }
  Avx2Row<false>(pixels + (kFrameHeight - 2) * kRowBytes, q, qNext, chain, sumBefore, k);
}

#endif  // SMIRREL_BLUR_AVX2

// Paths by number: 0 portable, 1 SSE2, 2 AVX2 (when the CPU has it).
bool PathAvailable(int32 path) {
  switch (path) {
    case 0:
      return true;
#if defined(__SSE2__)
    case 1:
      return true;
#endif
#if SMIRREL_BLUR_AVX2
    case 2:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2");
#endif
    default:
      return false;
  }
}

int32 FastestPath() {
  static const int32 path = PathAvailable(2) ? 2 : PathAvailable(1) ? 1 : 0;
  return path;
}

}  // namespace

bool BlurPathAvailable(int32 path) { return PathAvailable(path); }

void BlurFrameOnPath(int32 path, uint8* pixels) {
  switch (path) {
#if SMIRREL_BLUR_AVX2
    case 2:
      BlurFrameAvx2(pixels);
      return;
#endif
#if defined(__SSE2__)
    case 1:
      BlurFrameSse2(pixels);
      return;
#endif
    default:
      BlurFramePortable(pixels);
      return;
  }
}

void BlurFrame(uint8* pixels) { BlurFrameOnPath(FastestPath(), pixels); }
