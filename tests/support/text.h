// Building test input text.
#pragma once

#include <sstream>
#include <string>
#include <vector>

// `piece` written `times` times in a row.
inline std::string Repeat(const std::string& piece, int times) {
  std::string out;
  out.reserve(piece.size() * (times > 0 ? times : 0));
  for (int i = 0; i < times; i++) out += piece;
  return out;
}

// The lines of `text`, without their line ends.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// `lines`, each ended by a line end.
inline std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}
