// rand() and srand() for the web build: the desktop C library's additive
// feedback generator (31 words, taps 31 and 3, seeded by a Park-Miller
// sequence and run 310 draws ahead), so that one pointer script gives the
// same particles in the browser as on the desktop. Unseeded, it is seeded
// with 1, as there. The desktop build keeps its C library's own.
//
// Both may be called from any thread: the render thread draws, and so does
// the window's thread in a press.
#include <cstdint>
#include <cstdlib>
#include <mutex>

namespace {

constexpr int kWords = 31;
constexpr int kSeparation = 3;

struct Generator {
  int32_t words[kWords];
  int front = kSeparation;  // the word that takes the sum
  int rear = 0;             // the word added to it

  constexpr explicit Generator(unsigned seed) : words{} { Seed(seed); }

  constexpr void Seed(unsigned seed) {
    if (seed == 0) seed = 1;
    words[0] = static_cast<int32_t>(seed);
    // The seed as a signed 32-bit word, as on the desktop: seeds of 2^31
    // and above start negative.
    int32_t word = static_cast<int32_t>(seed);
    for (int i = 1; i < kWords; i++) {
      const int64_t high = word / 127773;
      const int64_t low = word % 127773;
      word = static_cast<int32_t>(16807 * low - 2836 * high);
      if (word < 0) word += 2147483647;
      words[i] = word;
    }
    front = kSeparation;
    rear = 0;
    for (int i = 0; i < kWords * 10; i++) Next();
  }

  constexpr int Next() {
    const uint32_t sum = static_cast<uint32_t>(words[front]) + static_cast<uint32_t>(words[rear]);
    words[front] = static_cast<int32_t>(sum);
    front = (front + 1) % kWords;
    rear = (rear + 1) % kWords;
    return static_cast<int>(sum >> 1);
  }
};

std::mutex gMutex;
// Seeded by the compiler: a draw made while other files' statics are
// initialised already sees the seeded state.
constinit Generator gGenerator(1);

}  // namespace

extern "C" int rand(void) {
  std::lock_guard<std::mutex> lock(gMutex);
  return gGenerator.Next();
}

extern "C" void srand(unsigned seed) {
  std::lock_guard<std::mutex> lock(gMutex);
  gGenerator.Seed(seed);
}
