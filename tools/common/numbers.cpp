/*
 * Turns text into numbers, checking the characters before or during the conversion and storing the
 * result only as the last step.
 */
#include "common/numbers.h"

#include <cstdlib>
#include <string>

bool ParseDigits(std::string_view text, uint64_t* value) {
  if (text.empty()) return false;
  uint64_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, since unsigned overflow wraps silently: after 1844674407370955161
    // a digit 5 still fits, a 6 does not.
    if (v > (UINT64_MAX - digit) / 10) return false;  // would pass UINT64_MAX
    v = 10 * v + digit;
  }
  *value = v;
  return true;
}

bool ParseDecimal(std::string_view text, double low, double high, double* value) {
  if (text.empty() || !((text[0] >= '0' && text[0] <= '9') || text[0] == '.')) return false;
  if (text.find_first_of("xX") != std::string_view::npos) return false;
  const std::string whole(text);  // strtod wants the end of the text marked
  char* end = nullptr;
  const double v = std::strtod(whole.c_str(), &end);
  // 1e999 converts to infinity, which a finite high refuses.
  if (end != whole.c_str() + whole.size() || !(v >= low && v <= high)) return false;
  *value = v;
  return true;
}
