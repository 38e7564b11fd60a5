/*
 * Turns the text of a pointer script into steps, or into a message naming the script and the line
 * at fault. ParseScript takes a line at a time, drops its carriage return and comment, and splits
 * the rest with Tokens; ParseLine then fills a Step according to the first token. The first bad
 * line ends the reading, and the steps before it stay in the result, so the error has to be looked
 * at before the steps.
 */
#include "Script.h"

#include <cmath>
#include <cstdlib>
#include <istream>
#include <sstream>

namespace replay {
namespace {

std::vector<std::string> Tokens(const std::string& line) {
  std::vector<std::string> tokens;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') i++;
    if (i > start) tokens.push_back(line.substr(start, i - start));
  }
  return tokens;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// [+-] digits [. digits] [e [+-] digits], or [+-] . digits [...]: no hex,
// no inf or nan, nothing after the number.
bool IsDecimal(const std::string& text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) i++;
  size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) i++, digits++;
  if (i < text.size() && text[i] == '.') {
    i++;
    while (i < text.size() && IsDigit(text[i])) i++, digits++;
  }
  // Digits on both sides of the point count together, so "5." and ".5" pass while "." and "+" do
  // not.
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    i++;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) i++;
    size_t exponent = 0;
    while (i < text.size() && IsDigit(text[i])) i++, exponent++;
    if (exponent == 0) return false;
  }
  return i == text.size();
}

// A coordinate, or the reason it is not one.
std::optional<std::string> ParseCoordinate(const std::string& text, float& value) {
  if (!IsDecimal(text)) return "'" + text + "' is not a finite decimal number";
  // Read as a float directly: anything that rounds to a finite float fits.
  const float parsed = std::strtof(text.c_str(), nullptr);
  // strtof gives infinity for a number too large for a float, such as 1e39, which IsDecimal lets
  // through.
  if (!std::isfinite(parsed)) return "'" + text + "' is out of range for a coordinate";
  value = parsed;
  return std::nullopt;
}

std::optional<std::string> ParseFrameCount(const std::string& text, int64_t& value) {
  // Reading text[0] relies on Tokens never giving an empty token.
  size_t i = text[0] == '+' ? 1 : 0;
  if (text[0] == '-' && IsDecimal(text)) return "frame count '" + text + "' is negative";
  // A lone "+" leaves nothing after the sign, so it is not whole and ends as "not a number".
  bool whole = i < text.size();
  for (size_t j = i; j < text.size(); j++) whole = whole && IsDigit(text[j]);
  if (!whole) {
    // Tells numbers of the wrong form, such as 1.5 or 1e3, from text that is no number at all.
    if (IsDecimal(text)) return "frame count '" + text + "' is not a whole number";
    return "frame count '" + text + "' is not a number";
  }
  const std::string digits = text.substr(i);
  // Leading zeros go first, so that the length below tells the size of the number: "+000250"
  // becomes "250".
  const size_t nonZero = digits.find_first_not_of('0');
  const std::string significant = nonZero == std::string::npos ? "0" : digits.substr(nonZero);
  // The length is tested before std::stoll runs, which would throw on a number too long for it.
  // Ten digits without a leading zero are at least 1,000,000,000, already over the limit of
  // 10,000,000.
  if (significant.size() > 9 || std::stoll(significant) > kMaxFramesPerCommand)
    return "frame count '" + text + "' is too large (at most " +
           std::to_string(kMaxFramesPerCommand) + ")";
  value = std::stoll(significant);
  return std::nullopt;
}

std::optional<std::string> ParseLine(const std::vector<std::string>& tokens, Step& step) {
  const std::string& command = tokens[0];
  const size_t arguments = tokens.size() - 1;
  auto expect = [&](size_t count, const char* usage) -> std::optional<std::string> {
    if (arguments < count) return "missing argument: '" + command + "' takes " + usage;
    // tokens[0] is the command, so tokens[count + 1] is the first argument too many: for "frames 5
    // 6" it is "6".
    if (arguments > count) return "extra argument '" + tokens[count + 1] + "': '" + command +
                                  "' takes " + usage;
    return std::nullopt;
  };
  if (command == "move" || command == "down") {
    step.kind = command == "move" ? Step::Kind::Move : Step::Kind::Down;
    if (auto error = expect(2, "X Y")) return error;
    if (auto error = ParseCoordinate(tokens[1], step.x)) return error;
    return ParseCoordinate(tokens[2], step.y);
  }
  if (command == "up") {
    step.kind = Step::Kind::Up;
    // A bare "up" leaves hasPoint false, which tells it from a release at (0, 0).
    if (arguments == 0) return std::nullopt;
    if (auto error = expect(2, "no arguments or X Y")) return error;
    step.hasPoint = true;
    if (auto error = ParseCoordinate(tokens[1], step.x)) return error;
    return ParseCoordinate(tokens[2], step.y);
  }
  if (command == "frames") {
    step.kind = Step::Kind::Frames;
    if (auto error = expect(1, "N")) return error;
    return ParseFrameCount(tokens[1], step.frames);
  }
  return "unknown command '" + command + "' (expected move, down, up or frames)";
}

}  // namespace

ParseResult ParseScript(std::istream& in, const std::string& name) {
  ParseResult result;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    number++;
    // Looked for in the whole line, comment included, and before the tokens reach strtof, which
    // would stop at a NUL.
    if (line.find('\0') != std::string::npos) {
      result.error = name + ":" + std::to_string(number) + ": the line holds a NUL byte";
      return result;
    }
    // Tokens splits at spaces and tabs alone, so a carriage return left here would make "up" an
    // unknown command.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t comment = line.find('#');
    if (comment != std::string::npos) line.erase(comment);
    const std::vector<std::string> tokens = Tokens(line);
    if (tokens.empty()) continue;
    Step step;
    step.line = number;
    if (auto error = ParseLine(tokens, step)) {
      result.error = name + ":" + std::to_string(number) + ": " + *error;
      return result;
    }
    if (step.kind == Step::Kind::Frames) {
      result.totalFrames += step.frames;
      // Tested after each addition: the sum is then at most 100,000,000 plus one command's
      // 10,000,000, far from overflowing.
      if (result.totalFrames > kMaxFramesInAll) {
        result.error = name + ":" + std::to_string(number) + ": the script asks for more than " +
                       std::to_string(kMaxFramesInAll) + " frames in all";
        return result;
      }
    }
    result.steps.push_back(step);
  }
  // std::getline stops the loop at the end and on a failed read alike; bad() tells the second.
  if (in.bad()) result.error = name + ": cannot read the script";
  return result;
}

}  // namespace replay
