#pragma once
// Rounding to the nearest integer with a tie to the even one, whatever the
// floating-point environment says, as the tone's duration is rounded. Done
// with the bits of a double rather than the maths library's round, so that
// the program needs none of that library: loading it costs a third of a
// megabyte of memory for two functions.

#include <cmath>
#include <cstdint>

namespace pitboard {

inline double roundedHalfToEven(double value) {
  // From 2^52 on every double is an integer; infinities and NaN stay too.
  constexpr double AllIntegersFrom = 4503599627370496.0;
  if (!(std::fabs(value) < AllIntegersFrom)) return value;
  // Toward zero, exactly, and the fraction left, exactly (the two lie
  // within a factor of two of each other, or the whole part is zero).
  const auto whole = static_cast<std::int64_t>(value);
  const double fraction = std::fabs(value - static_cast<double>(whole));
  const std::int64_t away = whole + (value < 0 ? -1 : 1);
  const std::int64_t nearest = fraction > 0.5   ? away
                               : fraction < 0.5 ? whole
                                                : (whole % 2 == 0 ? whole : away);
  // -0.4 rounds to -0, as the processor's rounding has it.
  return std::copysign(static_cast<double>(nearest), value);
}

}  // namespace pitboard
