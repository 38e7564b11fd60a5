// A model of the toy's rules written from scratch: straightforward,
// single-threaded, no shared code with the program. The replay tool's frames
// are compared with it (replay_model_test), and bench/ times it as the
// plain loop the tool is measured against.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace model {

constexpr int W = 320;
constexpr int H = 200;
constexpr size_t kFrameSize = size_t{W} * H * 4;

// Rounds toward zero and clamps at the ends of the range, because casting a double that does not
// fit is undefined. NaN needs its own test, as it fails both comparisons.
int32_t Trunc(double v) {
  if (std::isnan(v)) return INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

struct ModelParticle {
  float x, y, vx, vy, weight;
  uint8_t blue, green, red;
  int32_t age;
  bool orbit;
};

class Model {
 public:
  Model() : fBuffer(kFrameSize, 0) {}

  void Move(float x, float y) {
    fMx = Trunc(x);
    fMy = Trunc(y);
  }
  void Down(float x, float y) {
    fScheme++;
    // One press in ten, on average, sets 10. Frame counts that down to 1 and makes ten orbiting
    // particles each time, so such a press held long enough gives 9 bursts, 90 particles.
    fMb = std::rand() % 10 == 0 ? 10 : 1;
    fMx2 = Trunc(x);
    fMy2 = Trunc(y);
  }
  void Up() { fMb = 0; }

  void Frame() {
    uint8_t blue = 255, green = 255, red = 255;
    std::vector<ModelParticle> born;  // in the order made
    if (fMb != 0) {
      // The random numbers are drawn only while the button is down and in a fixed order: shade,
      // then x speed, then y speed. Another order or an extra draw would change every later frame.
      const int r = std::rand() % 155 + 100;
      switch (fScheme % 3) {
        case 0:
          red = 255, green = static_cast<uint8_t>(r), blue = 0;
          break;
        case 1:
          red = 255, green = 0, blue = static_cast<uint8_t>(r);
          break;
        case 2:
          red = 0, green = static_cast<uint8_t>(r), blue = 255;
          break;
      }
      const int n1 = std::rand();
      const int n2 = std::rand();
      born.push_back({float(fMx), float(fMy), float((n1 % 100) / 50.0 - 1.0),
                      float((n2 % 100) / 50.0 - 1.0), 1.0f, blue, green, red, 0, false});
      if (fMb > 1) {
        for (int i = 0; i < 10; i++)
          born.push_back({float(fMx2), float(fMy2), float(std::cos(0.628 * i)),
                          float(std::sin(0.628 * i)), 1.0f, blue, green, red, 0, true});
        fMb--;
      }
      // White particles have neither speed nor weight, so they stay where they were made and go
      // once their age passes 200.
      if (fFrames % 3 == 0)
        born.push_back({float(fMx), float(fMy), 0.0f, 0.0f, 0.0f, 255, 255, 255, 0, false});
    }
    // The newest particle is first.
    for (const ModelParticle& p : born) fParticles.insert(fParticles.begin(), p);

    std::vector<ModelParticle> kept;
    for (ModelParticle p : fParticles) {
      // Sums are made in double and rounded to float once. The position moves before the speed
      // changes, so weight acts from the next frame on.
      p.x = float(double(p.x) + double(p.vx));
      p.y = float(double(p.y) + double(p.vy));
      p.vy = float(double(p.vy) + 0.01 * double(p.weight));
      // The top edge is not a limit: a particle above it is kept and can fall back into view.
      const bool goes =
          p.y >= 200.0f || p.x < 0.0f || p.x >= 320.0f || (p.weight == 0.0f && p.age > 200);
      if (!goes) {
        const int32_t c0 = Trunc(p.x), c1 = Trunc(double(p.x) + 1.0);
        const int32_t r0 = Trunc(p.y), r1 = Trunc(double(p.y) + 1.0);
        Plot(c0, r0, p), Plot(c1, r0, p), Plot(c0, r1, p), Plot(c1, r1, p);
        if (p.orbit)
          Plot(Trunc(double(p.x) + std::cos(p.age / 10.0) * 10.0),
               Trunc(double(p.y) + std::sin(p.age / 10.0) * 10.0), p);
        p.age++;
        kept.push_back(p);
      }
    }
    fParticles = kept;

    // The blur works in place, so the pixels above and to the left are already blurred while those
    // to the right and below are not. Leaving out the first and last rows keeps all four
    // neighbours inside the buffer.
    for (int i = W; i < W * (H - 1); i++)
      for (int channel : {2, 1, 0}) {
        uint8_t* b = fBuffer.data() + channel;
        b[4 * i] =
            uint8_t((b[4 * (i + W)] + b[4 * (i - W)] + b[4 * (i - 1)] + b[4 * (i + 1)]) >> 2);
      }
    fFrames++;
  }

  const std::vector<uint8_t>& Buffer() const { return fBuffer; }
  size_t Alive() const { return fParticles.size(); }

 private:
  void Plot(int64_t c, int64_t r, const ModelParticle& p) {
    // Only the index is checked, not the column: column 320 of row 5 gives 1920, which is column 0
    // of row 6. 64-bit values keep 320 * r from overflowing when Trunc has clamped.
    const int64_t i = c + 320 * r;
    if (i < 320 || i >= 63680) return;
    fBuffer[4 * i + 0] = p.blue;
    fBuffer[4 * i + 1] = p.green;
    fBuffer[4 * i + 2] = p.red;
  }

  int32_t fMx = 160, fMy = 100, fMb = 0, fMx2 = 160, fMy2 = 100, fScheme = 0;
  int32_t fFrames = 0;
  std::vector<ModelParticle> fParticles;
  std::vector<uint8_t> fBuffer;
};

// Steps the model through a script one frame at a time.
class ModelScript {
 public:
  explicit ModelScript(const std::string& script) : fLines(script) {
    // The sequence is shared by the whole process, so a second ModelScript, or any other use of
    // rand, disturbs one that is still running.
    std::srand(1);  // the C library's sequence when never seeded
  }

  // The next frame's buffer, or null at the script's end.
  const std::vector<uint8_t>* NextFrame() {
    // Lines are read until one asks for frames. Pointer commands only change the model's state,
    // and "frames 0" leaves the count at zero, so reading goes on.
    while (fPending == 0) {
      std::string line;
      if (!std::getline(fLines, line)) return nullptr;
      std::istringstream words(line.substr(0, line.find('#')));
      std::string command;
      if (!(words >> command)) continue;
      double x = 0, y = 0;
      if (command == "move" && words >> x >> y) fModel.Move(float(x), float(y));
      if (command == "down" && words >> x >> y) fModel.Down(float(x), float(y));
      if (command == "up") fModel.Up();
      if (command == "frames") words >> fPending;
    }
    fPending--;
    fModel.Frame();
    return &fModel.Buffer();
  }

 private:
  std::istringstream fLines;
  long fPending = 0;
  Model fModel;
};

}  // namespace model
