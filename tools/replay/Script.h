// Pointer scripts: what the replay tool feeds the program.
//
//   move X Y     the pointer moved to (X, Y), view coordinates
//   down X Y     a button was pressed at (X, Y)
//   up [X Y]     the button was released
//   frames N     the render loop finishes N more frames
//
// One command a line; blank lines and everything after '#' are ignored;
// tokens are separated by spaces or tabs. X and Y are finite decimal
// numbers that fit a 32-bit float; N is a whole number.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace replay {

struct Step {
  enum class Kind { Move, Down, Up, Frames } kind;
  float x = 0;
  float y = 0;
  bool hasPoint = false;  // for Up
  int64_t frames = 0;     // for Frames
  int line = 0;
};

// Largest frame count of one command, and of a whole script.
constexpr int64_t kMaxFramesPerCommand = 10'000'000;
constexpr int64_t kMaxFramesInAll = 100'000'000;

struct ParseResult {
  std::vector<Step> steps;
  int64_t totalFrames = 0;
  std::optional<std::string> error;  // "NAME:LINE: reason"
};

// `name` is what messages call the script.
ParseResult ParseScript(std::istream& in, const std::string& name);

}  // namespace replay
