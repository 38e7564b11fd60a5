#include "SessionLink.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>

#include "Crc32.h"

namespace session {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
// Grid indices and Exp-Golomb values stay well inside 64 bits.
constexpr int64_t kMaxGridIndex = int64_t{1} << 31;
constexpr int kMaxGolombZeros = 62;
// A grid that keeps float(a + s * n) finite for every index allowed.
constexpr double kMaxGridOrigin = 1e9;
constexpr double kMinGridStep = 1e-9;
constexpr double kMaxGridStep = 1e9;

// Whether a body follows a length of some size (1 to 5 bytes) and its
// checksum, and matches it: the link is whole, whatever its length says. A
// character changed in the length may reach into the checksum's first
// byte, so only the three after it are compared.
bool HoldsWholeBody(const std::vector<uint8_t>& payload) {
  for (size_t at = 1; at <= 5 && at + 4 <= payload.size(); at++) {
    uint32_t crc = 0;
    for (size_t i = 1; i < 4; i++) crc |= static_cast<uint32_t>(payload[at + i]) << (8 * i);
    if ((Crc32(payload.data() + at + 4, payload.size() - at - 4) & 0xffffff00u) == crc) return true;
  }
  return false;
}

uint64_t Zigzag(int64_t v) {
  return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
}
int64_t Unzigzag(uint64_t z) { return static_cast<int64_t>(z >> 1) ^ -static_cast<int64_t>(z & 1); }

// Float bits as integers in the floats' order (-0 just below +0), so that
// neighbouring floats are neighbouring integers.
int64_t Ordered(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return bits & 0x80000000u ? -1 - static_cast<int64_t>(bits & 0x7fffffffu) : bits;
}
// The float of an ordered integer; false when it is none, or not finite.
bool FromOrdered(int64_t ordered, float& value) {
  if (ordered < -(int64_t{1} << 31) || ordered > 0x7fffffff) return false;
  const uint32_t bits = ordered < 0 ? 0x80000000u | static_cast<uint32_t>(-1 - ordered)
                                    : static_cast<uint32_t>(ordered);
  if ((bits & 0x7f800000u) == 0x7f800000u) return false;
  std::memcpy(&value, &bits, 4);
  return true;
}

struct Grid {
  double origin = 0;
  double step = 1;
};

// Grids a link names by their number; any other is written out.
constexpr Grid kPlainGrids[] = {{0, 1}, {0, 0.5}, {0, 0.25}, {0, 0.1}, {0, 0.01}};
constexpr uint64_t kGridWrittenOut = std::size(kPlainGrids);

// The grid's point n. Two correctly rounded steps, so every build computes
// the same float (all builds compile with -ffp-contract=off: no fused
// multiply-add).
float GridPoint(const Grid& grid, int64_t n) {
  const double product = grid.step * static_cast<double>(n);
  return static_cast<float>(grid.origin + product);
}

bool GridAllowed(const Grid& grid) {
  return std::isfinite(grid.origin) && std::isfinite(grid.step) &&
         std::fabs(grid.origin) <= kMaxGridOrigin && grid.step >= kMinGridStep &&
         grid.step <= kMaxGridStep;
}

// The index whose point is nearest to `value` (clamped to the range).
int64_t NearestIndex(const Grid& grid, float value) {
  const double t = (static_cast<double>(value) - grid.origin) / grid.step;
  if (!std::isfinite(t)) return t > 0 ? kMaxGridIndex : -kMaxGridIndex;
  const double clamped = std::clamp(std::nearbyint(t), -static_cast<double>(kMaxGridIndex),
                                    static_cast<double>(kMaxGridIndex));
  return static_cast<int64_t>(clamped);
}

class BitWriter {
 public:
  void Bit(bool bit) {
    if (fUsed == 0) fBytes.push_back(0);
    if (bit) fBytes.back() |= static_cast<uint8_t>(1u << fUsed);
    fUsed = (fUsed + 1) % 8;
  }
  void Bits(uint64_t value, int count) {
    for (int i = 0; i < count; i++) Bit((value >> i) & 1);
  }
  void Golomb(uint64_t value) {
    const uint64_t x = value + 1;
    int width = 0;
    while (width < 64 && (x >> width) > 1) width++;
    for (int i = 0; i < width; i++) Bit(false);
    for (int i = width; i >= 0; i--) Bit((x >> i) & 1);
  }
  void Double(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    Bits(bits, 64);
  }
  const std::vector<uint8_t>& Bytes() const { return fBytes; }

 private:
  std::vector<uint8_t> fBytes;
  int fUsed = 0;  // bits used of the last byte
};

class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : fData(data), fSize(size) {}
  bool Bit(bool& bit) {
    if (fAt >= fSize * 8) return false;
    bit = (fData[fAt / 8] >> (fAt % 8)) & 1;
    fAt++;
    return true;
  }
  bool Bits(uint64_t& value, int count) {
    value = 0;
    for (int i = 0; i < count; i++) {
      bool bit;
      if (!Bit(bit)) return false;
      value |= static_cast<uint64_t>(bit) << i;
    }
    return true;
  }
  // False at the end, or for a number too long for 64 bits.
  bool Golomb(uint64_t& value) {
    int zeros = 0;
    bool bit = false;
    while (true) {
      if (!Bit(bit)) return false;
      if (bit) break;
      if (++zeros > kMaxGolombZeros) return false;
    }
    uint64_t x = 1;
    for (int i = 0; i < zeros; i++) {
      if (!Bit(bit)) return false;
      x = (x << 1) | bit;
    }
    value = x - 1;
    return true;
  }
  bool Double(double& value) {
    uint64_t bits;
    if (!Bits(bits, 64)) return false;
    std::memcpy(&value, &bits, 8);
    return true;
  }
  // Only the zero bits that fill the last byte are left.
  bool AtPaddedEnd() const {
    if (fSize * 8 - fAt >= 8) return false;
    for (size_t i = fAt; i < fSize * 8; i++)
      if ((fData[i / 8] >> (i % 8)) & 1) return false;
    return true;
  }

 private:
  const uint8_t* fData;
  size_t fSize;
  size_t fAt = 0;
};

int GolombBits(uint64_t value) {
  const uint64_t x = value + 1;
  int width = 0;
  while (width < 64 && (x >> width) > 1) width++;
  return 2 * width + 1;
}

// Bits that one axis's coordinates cost on `grid`, in their order.
int64_t AxisCost(const std::vector<float>& values, const Grid& grid) {
  int64_t bits = 0;
  int64_t last = 0;
  for (float v : values) {
    const int64_t n = NearestIndex(grid, v);
    bits +=
        GolombBits(Zigzag(n - last)) + GolombBits(Zigzag(Ordered(v) - Ordered(GridPoint(grid, n))));
    last = n;
  }
  return bits;
}

// A grid through `base` that most of the sorted distinct values lie on,
// starting from a guess of its step: the walk out from the base takes each
// value near a grid point and measures the step again over the widest span
// so far; values off the grid (a press from elsewhere) are passed over.
// Then a least-squares fit over the values taken.
std::optional<Grid> WalkGrid(const std::vector<double>& sorted, size_t base, double step) {
  std::vector<std::pair<double, double>> taken;  // index, value
  taken.emplace_back(0, sorted[base]);
  for (int direction : {1, -1}) {
    double walked = step;
    for (size_t i = base; direction > 0 ? i + 1 < sorted.size() : i > 0;) {
      i = direction > 0 ? i + 1 : i - 1;
      const double t = (sorted[i] - sorted[base]) / walked;
      const double n = std::nearbyint(t);
      if (n == 0 || std::fabs(n) >= static_cast<double>(kMaxGridIndex)) continue;
      if (std::fabs(t - n) < 0.05) {
        taken.emplace_back(n, sorted[i]);
        walked = (sorted[i] - sorted[base]) / n;
      }
    }
  }
  if (taken.size() < 2 || taken.size() * 2 < sorted.size()) return std::nullopt;
  double meanN = 0, meanV = 0;
  for (const auto& [n, v] : taken) meanN += n, meanV += v;
  meanN /= static_cast<double>(taken.size());
  meanV /= static_cast<double>(taken.size());
  double nn = 0, nv = 0;
  for (const auto& [n, v] : taken) nn += (n - meanN) * (n - meanN), nv += (n - meanN) * (v - meanV);
  if (!(nn > 0)) return std::nullopt;
  Grid grid;
  grid.step = nv / nn;
  grid.origin = meanV - grid.step * meanN;
  if (!GridAllowed(grid)) return std::nullopt;
  // The origin moved to the grid point nearest zero keeps indices small.
  grid.origin -= std::nearbyint(grid.origin / grid.step) * grid.step;
  if (!GridAllowed(grid)) return std::nullopt;
  return grid;
}

// The grid that the values lie on, or nothing when they lie on none: tried
// from the smallest gap between two values and from a typical small one,
// and from a few fractions of each (a fast pointer skips grid points).
std::optional<Grid> FitGrid(const std::vector<float>& values) {
  std::vector<double> sorted(values.begin(), values.end());
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  if (sorted.size() < 2) return std::nullopt;
  std::vector<double> gaps;
  for (size_t i = 1; i < sorted.size(); i++) gaps.push_back(sorted[i] - sorted[i - 1]);
  std::sort(gaps.begin(), gaps.end());
  std::optional<Grid> best;
  int64_t bestCost = std::numeric_limits<int64_t>::max();
  for (double gap : {gaps[0], gaps[gaps.size() / 10]}) {
    for (int divisor = 1; divisor <= 4; divisor++) {
      for (size_t base : {sorted.size() / 2, size_t{0}}) {
        const std::optional<Grid> grid = WalkGrid(sorted, base, gap / divisor);
        if (!grid) continue;
        const int64_t cost = AxisCost(values, *grid);
        if (cost < bestCost) bestCost = cost, best = grid;
      }
    }
  }
  return best;
}

// The cheapest of the fitted grid and a few plain ones.
Grid ChooseGrid(const std::vector<float>& values) {
  std::vector<Grid> candidates(std::begin(kPlainGrids), std::end(kPlainGrids));
  if (auto fitted = FitGrid(values)) candidates.push_back(*fitted);
  Grid best = candidates[0];
  int64_t bestCost = std::numeric_limits<int64_t>::max();
  for (size_t i = 0; i < candidates.size(); i++) {
    const Grid& grid = candidates[i];
    // A grid written out costs its two doubles.
    const int64_t cost = AxisCost(values, grid) +
                         GolombBits(std::min<uint64_t>(i, kGridWrittenOut)) +
                         (i < kGridWrittenOut ? 0 : 128);
    if (cost < bestCost) bestCost = cost, best = grid;
  }
  return best;
}

bool HasPoint(const Step& step) {
  return step.kind == Step::Kind::Move || step.kind == Step::Kind::Down ||
         (step.kind == Step::Kind::Up && step.hasPoint);
}

std::string Base64Url(const std::vector<uint8_t>& bytes) {
  std::string text;
  text.reserve((bytes.size() * 4 + 2) / 3);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    uint32_t chunk = bytes[i] << 16;
    if (n > 1) chunk |= bytes[i + 1] << 8;
    if (n > 2) chunk |= bytes[i + 2];
    for (size_t k = 0; k < n + 1; k++) text += kAlphabet[(chunk >> (18 - 6 * k)) & 63];
  }
  return text;
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

// What a link expands to, counted step by step: the one check of a link's
// limits. The decoder takes every step it reads through it and the
// encoder every step it keeps, so the encoder refuses what the decoder
// would, with the same reason.
class Expansion {
 public:
  // The reason a link of `steps` steps is refused, or nothing.
  static std::optional<std::string> CheckCount(uint64_t steps) {
    if (steps > static_cast<uint64_t>(kMaxLinkSteps))
      return "it expands to more than " + std::to_string(kMaxLinkSteps) + " steps";
    return std::nullopt;
  }

  // Takes the next step, appending its line to `script` if given: the
  // reason it goes past a limit, or nothing.
  std::optional<std::string> Take(const Step& step, std::string* script) {
    if (HasPoint(step) && !(std::isfinite(step.x) && std::isfinite(step.y)))
      return std::string("it has a point that is no number");
    if (step.kind == Step::Kind::Frames) {
      if (step.frames < 0) return std::string("it asks for a negative number of frames");
      if (step.frames > kMaxFramesPerCommand)
        return "it asks for " + std::to_string(step.frames) + " frames in one step (at most " +
               std::to_string(kMaxFramesPerCommand) + ")";
      fFrames += step.frames;
      if (fFrames > kMaxSessionFrames)
        return "it expands to more than " + std::to_string(kMaxSessionFrames) + " frames, " +
               kMaxSessionSaid;
    }
    char line[kMaxStepLineBytes];
    const size_t size = FormatStep(step, line, sizeof line);
    fBytes += size;
    if (fBytes > kMaxLinkScriptBytes)
      return "it expands to more than " + std::to_string(kMaxLinkScriptBytes) + " bytes of script";
    if (script != nullptr) script->append(line, size);
    return std::nullopt;
  }

 private:
  int64_t fFrames = 0;
  size_t fBytes = 0;
};

std::optional<std::string> CheckLength(size_t characters) {
  if (characters > kMaxLinkChars)
    return "it is longer than " + std::to_string(kMaxLinkChars) + " characters";
  return std::nullopt;
}

std::string Plural(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Reads the body's steps into script text.
std::optional<std::string> DecodeBody(const uint8_t* body, size_t size, std::string& script) {
  const std::string damaged = "it is damaged: ";
  BitReader in(body, size);
  uint64_t count = 0;
  if (!in.Golomb(count)) return damaged + "its step count cannot be read";
  if (auto reason = Expansion::CheckCount(count)) return reason;
  Expansion expansion;
  Grid grids[2];
  for (Grid& grid : grids) {
    uint64_t plain = 0;
    if (!in.Golomb(plain) || plain > kGridWrittenOut)
      return damaged + "its coordinate grid is unknown";
    if (plain < kGridWrittenOut) {
      grid = kPlainGrids[plain];
    } else if (!in.Double(grid.origin) || !in.Double(grid.step) || !GridAllowed(grid)) {
      return damaged + "its coordinate grid is out of range";
    }
  }
  int64_t last[2] = {0, 0};
  int64_t lastFrames = 1;
  for (uint64_t i = 0; i < count; i++) {
    const std::string at = damaged + "step " + std::to_string(i + 1) + " ";
    int ones = 0;
    bool bit = true;
    while (ones < 5) {
      if (!in.Bit(bit)) return damaged + "it ends inside step " + std::to_string(i + 1);
      if (!bit) break;
      ones++;
    }
    Step step;
    switch (ones) {
      case 0:
        step.kind = Step::Kind::Move;
        break;
      case 1:
        step.kind = Step::Kind::Frames;
        break;
      case 2:
        step.kind = Step::Kind::Shown;
        break;
      case 3:
        step.kind = Step::Kind::Down;
        break;
      default:
        step.kind = Step::Kind::Up;
        step.hasPoint = ones == 5 && bit;
        break;
    }
    if (HasPoint(step)) {
      float* coordinate[2] = {&step.x, &step.y};
      for (int axis = 0; axis < 2; axis++) {
        uint64_t delta = 0, distance = 0;
        if (!in.Golomb(delta) || !in.Golomb(distance))
          return damaged + "it ends inside step " + std::to_string(i + 1);
        const int64_t n = last[axis] + Unzigzag(delta);
        if (n < -kMaxGridIndex || n > kMaxGridIndex) return at + "has a point off its grid";
        const int64_t ordered = Ordered(GridPoint(grids[axis], n)) + Unzigzag(distance);
        if (!FromOrdered(ordered, *coordinate[axis])) return at + "has a point that is no number";
        last[axis] = n;
      }
    } else if (step.kind == Step::Kind::Frames) {
      if (!in.Bit(bit)) return damaged + "it ends inside step " + std::to_string(i + 1);
      uint64_t frames = static_cast<uint64_t>(lastFrames);
      if (!bit && !in.Golomb(frames))
        return damaged + "it ends inside step " + std::to_string(i + 1);
      // Past any limit, and so refused below, without overflowing.
      step.frames = static_cast<int64_t>(std::min<uint64_t>(frames, INT64_MAX));
      lastFrames = step.frames;
    } else if (step.kind == Step::Kind::Shown) {
      if (!in.Bits(step.hash, 64)) return damaged + "it ends inside step " + std::to_string(i + 1);
    }
    if (auto reason = expansion.Take(step, &script)) return reason;
  }
  if (!in.AtPaddedEnd())
    return damaged + "it holds more than its " + Plural(count, "step", "steps");
  return std::nullopt;
}

// The link's encoder, a step at a time: the frame checks thinned as the
// header says, every step kept taken through the limits' check at once,
// so that memory holds only what the link keeps.
class LinkEncoder {
 public:
  // The next step; the reason once the link would go past a limit.
  std::optional<std::string> Add(const Step& step) {
    if (fRefused) return fRefused;
    if (step.kind == Step::Kind::Frames && step.frames > 0)
      // Counted up to a second only: the step is not checked yet.
      fFramesSinceCheck = step.frames >= kLinkCheckEvery - fFramesSinceCheck
                              ? kLinkCheckEvery
                              : fFramesSinceCheck + step.frames;
    if (step.kind == Step::Kind::Shown) {
      if (fAnyCheck && fFramesSinceCheck < kLinkCheckEvery) {
        // Kept only if it is the last.
        fHeldCheck = step;
        fHeldAt = fKept.size();
        return std::nullopt;
      }
      fHeldCheck.reset();
      fAnyCheck = true;
      fFramesSinceCheck = 0;
    }
    return Keep(step);
  }

  // The fragment of the steps added, or the reason there is none.
  std::optional<std::string> Finish(std::string& fragment) {
    fragment.clear();
    if (fHeldCheck) {
      if (auto reason = Keep(*fHeldCheck)) return reason;
      fKept.pop_back();
      fKept.insert(fKept.begin() + static_cast<std::ptrdiff_t>(fHeldAt), *fHeldCheck);
      fHeldCheck.reset();
    }
    if (fRefused) return fRefused;
    std::string made = Encode(fKept);
    if (auto reason = CheckLength(made.size())) return reason;
    fragment = std::move(made);
    return std::nullopt;
  }

 private:
  std::optional<std::string> Keep(const Step& step) {
    if (!fRefused) fRefused = Expansion::CheckCount(fKept.size() + 1);
    if (!fRefused) fRefused = fExpansion.Take(step, nullptr);
    if (!fRefused) fKept.push_back(step);
    return fRefused;
  }

  static std::string Encode(const std::vector<Step>& kept);

  std::vector<Step> fKept;
  Expansion fExpansion;
  std::optional<std::string> fRefused;
  int64_t fFramesSinceCheck = 0;
  bool fAnyCheck = false;
  std::optional<Step> fHeldCheck;  // the last check so far, if not kept
  size_t fHeldAt = 0;              // where it goes if it stays the last
};

std::string LinkEncoder::Encode(const std::vector<Step>& kept) {
  std::vector<float> axes[2];
  for (const Step& step : kept)
    if (HasPoint(step)) axes[0].push_back(step.x), axes[1].push_back(step.y);
  const Grid grids[2] = {ChooseGrid(axes[0]), ChooseGrid(axes[1])};

  BitWriter out;
  out.Golomb(kept.size());
  for (const Grid& grid : grids) {
    uint64_t plain = 0;
    while (plain < kGridWrittenOut &&
           (kPlainGrids[plain].origin != grid.origin || kPlainGrids[plain].step != grid.step))
      plain++;
    out.Golomb(plain);
    if (plain == kGridWrittenOut) out.Double(grid.origin), out.Double(grid.step);
  }
  int64_t last[2] = {0, 0};
  int64_t lastFrames = 1;
  for (const Step& step : kept) {
    switch (step.kind) {
      case Step::Kind::Move:
        out.Bits(0b0, 1);
        break;
      case Step::Kind::Frames:
        out.Bits(0b01, 2);
        break;
      case Step::Kind::Shown:
        out.Bits(0b011, 3);
        break;
      case Step::Kind::Down:
        out.Bits(0b0111, 4);
        break;
      case Step::Kind::Up:
        out.Bits(step.hasPoint ? 0b11111 : 0b01111, 5);
        break;
    }
    if (HasPoint(step)) {
      const float coordinate[2] = {step.x, step.y};
      for (int axis = 0; axis < 2; axis++) {
        const int64_t n = NearestIndex(grids[axis], coordinate[axis]);
        out.Golomb(Zigzag(n - last[axis]));
        out.Golomb(Zigzag(Ordered(coordinate[axis]) - Ordered(GridPoint(grids[axis], n))));
        last[axis] = n;
      }
    } else if (step.kind == Step::Kind::Frames) {
      out.Bit(step.frames == lastFrames);
      if (step.frames != lastFrames) out.Golomb(static_cast<uint64_t>(step.frames));
      lastFrames = step.frames;
    } else if (step.kind == Step::Kind::Shown) {
      out.Bits(step.hash, 64);
    }
  }

  const std::vector<uint8_t>& body = out.Bytes();
  std::vector<uint8_t> payload;
  for (uint64_t length = body.size();; length >>= 7) {
    payload.push_back(static_cast<uint8_t>((length & 0x7f) | (length >= 0x80 ? 0x80 : 0)));
    if (length < 0x80) break;
  }
  const uint32_t crc = Crc32(body.data(), body.size());
  for (int i = 0; i < 4; i++) payload.push_back(static_cast<uint8_t>(crc >> (8 * i)));
  payload.insert(payload.end(), body.begin(), body.end());
  return "v" + std::to_string(kLinkVersion) + "." + Base64Url(payload);
}

}  // namespace

std::optional<std::string> EncodeSessionLink(const std::vector<Step>& steps,
                                             std::string& fragment) {
  fragment.clear();
  LinkEncoder encoder;
  for (const Step& step : steps)
    if (auto reason = encoder.Add(step)) return reason;
  return encoder.Finish(fragment);
}

std::optional<std::string> EncodeScript(ScriptReader& reader, const std::string& name,
                                        std::string& fragment) {
  fragment.clear();
  LinkEncoder encoder;
  std::optional<std::string> refused;
  for (Step step; !refused && reader.Next(step);) refused = encoder.Add(step);
  if (reader.Error()) return *reader.Error();
  if (!refused) refused = encoder.Finish(fragment);
  if (refused) return name + " is too long for a link (" + *refused + ")";
  return std::nullopt;
}

std::optional<std::string> EncodeScriptText(std::string_view text, const std::string& name,
                                            std::string& fragment) {
  std::string copy(text);
  // fmemopen wants a buffer of at least one byte.
  if (copy.empty()) copy.push_back('\n');
  FILE* in = fmemopen(copy.data(), copy.size(), "rb");
  if (in == nullptr) return "cannot read " + name + ": " + std::strerror(errno);
  ScriptReader reader(in, name, true);
  std::optional<std::string> error = EncodeScript(reader, name, fragment);
  std::fclose(in);
  return error;
}

std::optional<std::string> DecodeSessionLink(std::string_view link, std::string& script) {
  script.clear();
  const size_t hash = link.find('#');
  if (hash != std::string_view::npos) {
    link.remove_prefix(hash + 1);
  } else if (IsSessionLink(link)) {
    return "the address has no '#' and so no session";
  }
  if (link.empty()) return "the link holds no session: nothing follows its '#'";
  if (auto reason = CheckLength(link.size())) return reason;
  const std::string expected = "v" + std::to_string(kLinkVersion) + ".";
  size_t digits = 0;
  while (1 + digits < link.size() && link[1 + digits] >= '0' && link[1 + digits] <= '9') digits++;
  if (link[0] != 'v' || digits == 0 || 1 + digits >= link.size() || link[1 + digits] != '.')
    return "it is not a Smirrel session: a session starts with '" + expected + "'";
  const std::string_view version = link.substr(1, digits);
  if (version != std::to_string(kLinkVersion))
    return "it is a session of format version " + std::string(version.substr(0, 12)) +
           ", which this version cannot read (it reads version " + std::to_string(kLinkVersion) +
           ")";
  link.remove_prefix(expected.size());

  std::vector<uint8_t> payload;
  payload.reserve(link.size() * 3 / 4);
  uint32_t chunk = 0;
  int bits = 0;
  for (size_t i = 0; i < link.size(); i++) {
    const int value = Base64Value(link[i]);
    if (value < 0) {
      // The character as the link has it: all of its bytes, if it is one
      // of UTF-8's longer ones. Those before it are base64url, one byte each.
      size_t end = i + 1;
      if (static_cast<unsigned char>(link[i]) >= 0xc0)
        while (end < link.size() && end - i < 4 &&
               (static_cast<unsigned char>(link[end]) & 0xc0) == 0x80)
          end++;
      return "character " + std::to_string(expected.size() + i + 1) + " of its session, '" +
             Excerpt(link.substr(i, end - i)) + "', is not base64url (A-Z a-z 0-9 - _)";
    }
    chunk = (chunk << 6) | static_cast<uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      payload.push_back(static_cast<uint8_t>(chunk >> bits));
      chunk &= (1u << bits) - 1;
    }
  }

  // A changed character is said in the same words wherever it is: in the
  // body or the checksum, the checksum fails; in the length, the body that
  // follows is still whole, which a checksum at one of the length's
  // possible ends shows; in the last character's unused bits, those bits
  // are not 0.
  const std::string damaged = "it is damaged or was changed: its checksum does not match";
  const bool strayBits = bits < 6 && chunk != 0;
  uint64_t length = 0;
  size_t at = 0;
  for (int shift = 0;; shift += 7) {
    if (at >= payload.size()) return HoldsWholeBody(payload) ? damaged : "it is cut short";
    if (shift > 28)
      return HoldsWholeBody(payload) ? damaged : "it is damaged: its length cannot be read";
    const uint8_t byte = payload[at++];
    length |= static_cast<uint64_t>(byte & 0x7f) << shift;
    if (!(byte & 0x80)) break;
  }
  if (payload.size() < at + 4) return HoldsWholeBody(payload) ? damaged : "it is cut short";
  uint32_t crc = 0;
  for (int i = 0; i < 4; i++) crc |= static_cast<uint32_t>(payload[at++]) << (8 * i);
  const size_t held = payload.size() - at;
  if (held != length && HoldsWholeBody(payload)) return damaged;
  if (held < length)
    return "it is cut short: it holds " + std::to_string(held) + " of its " +
           std::to_string(length) + " bytes";
  if (held > length) return "it is damaged: it goes on after its end";
  if (Crc32(payload.data() + at, held) != crc || strayBits) return damaged;
  if (auto error = DecodeBody(payload.data() + at, held, script)) {
    script.clear();
    return error;
  }
  return std::nullopt;
}

bool IsSessionLink(std::string_view argument) {
  return argument.rfind("http://", 0) == 0 || argument.rfind("https://", 0) == 0 ||
         argument.rfind("#", 0) == 0;
}

std::optional<std::string> CheckSiteAddress(std::string_view site) {
  const size_t scheme = site.rfind("https://", 0) == 0 ? 8 : site.rfind("http://", 0) == 0 ? 7 : 0;
  if (scheme == 0) return "'" + Excerpt(site) + "' is not an http:// or https:// address";
  if (site.size() > kMaxSiteChars)
    return "the address is longer than " + std::to_string(kMaxSiteChars) + " characters";
  for (char c : site) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7f)
      return "'" + Excerpt(site) + "' holds a space, a control character or a non-ASCII byte";
    if (c == '#' || c == '?') return "'" + Excerpt(site) + "' has a fragment or a query";
  }
  const std::string_view host = site.substr(scheme, site.find('/', scheme) - scheme);
  if (host.empty()) return "'" + Excerpt(site) + "' names no host";
  return std::nullopt;
}

std::string SessionLinkAddress(std::string_view site, std::string_view fragment) {
  std::string link(site);
  const size_t scheme = link.find("://");
  if (scheme != std::string::npos && link.find('/', scheme + 3) == std::string::npos) link += '/';
  return link + "#" + std::string(fragment);
}

}  // namespace session
