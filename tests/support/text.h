// Building test input text.
#pragma once

#include <string>

// `piece` written `times` times in a row.
inline std::string Repeat(const std::string& piece, int times) {
  std::string out;
  out.reserve(piece.size() * (times > 0 ? times : 0));
  for (int i = 0; i < times; i++) out += piece;
  return out;
}
