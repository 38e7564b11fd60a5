// Whole numbers in scripts and in whatever people type (options, settings),
// read by one rule: an optional sign, then decimal digits (leading zeros
// allowed, and still decimal: "010" is ten), and nothing else. X11 window
// ids, which programs hand over in hexadecimal, may also be "0x" and
// hexadecimal digits.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace session {

// The largest magnitude read: a number beyond it reads as this, which
// every range a reader takes refuses.
constexpr int64_t kWholeNumberLimit = 999'999'999'999'999'999;

// `text` as decimal digits alone, no sign; false if it is anything else.
constexpr bool ParseDigits(std::string_view text, int64_t& value) {
  if (text.empty()) return false;
  int64_t parsed = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    parsed = parsed > kWholeNumberLimit / 10 ? kWholeNumberLimit
                                             : std::min(parsed * 10 + (c - '0'), kWholeNumberLimit);
  }
  value = parsed;
  return true;
}

// `text` as a whole number with an optional sign ("+5", "-0", "007");
// false if it is anything else.
constexpr bool ParseWholeNumber(std::string_view text, int64_t& value) {
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  int64_t magnitude = 0;
  if (!ParseDigits(text, magnitude)) return false;
  value = negative ? -magnitude : magnitude;
  return true;
}

// `text` as decimal digits, or "0x" (or "0X") and hexadecimal digits; no
// sign. False if it is anything else.
constexpr bool ParseDigitsOrHex(std::string_view text, int64_t& value) {
  if (text.size() < 2 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
    return ParseDigits(text, value);
  text.remove_prefix(2);
  if (text.empty()) return false;
  int64_t parsed = 0;
  for (const char c : text) {
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return false;
    parsed = parsed > kWholeNumberLimit / 16 ? kWholeNumberLimit
                                             : std::min(parsed * 16 + digit, kWholeNumberLimit);
  }
  value = parsed;
  return true;
}

}  // namespace session
