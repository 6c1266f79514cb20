// Numbers from the command line, read strictly: the whole text is the number, with nothing
// before or after it (no sign, no space, no unit), and it must lie in [low, high]. A
// function returns false and leaves *value alone otherwise; the tool names the option and
// the range it wanted in its own message.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>

// Decimal digits only, at most UINT64_MAX.
bool ParseDigits(std::string_view text, uint64_t* value);

// A whole number of the integer type T, written in decimal digits. low must not be negative.
template <typename T>
bool ParseWhole(std::string_view text, T low, T high, T* value) {
  static_assert(std::is_integral_v<T>);
  if constexpr (std::is_signed_v<T>) {
    if (low < 0) return false;
  }
  uint64_t v = 0;
  if (!ParseDigits(text, &v) || v < static_cast<uint64_t>(low) || v > static_cast<uint64_t>(high)) return false;
  *value = static_cast<T>(v);
  return true;
}

// A decimal number such as 12, 0.5, .25 or 1e3: it starts with a digit or a point (so no
// sign, space, "inf" or "nan"), has no hexadecimal form, and is read whole.
bool ParseDecimal(std::string_view text, double low, double high, double* value);
