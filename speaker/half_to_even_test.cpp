#include "speaker/half_to_even.hpp"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>
#include <random>

namespace pitboard {
namespace {

// The processor's own rounding to the nearest integer, ties to even, as the
// maths library's nearbyint makes it in that rounding mode: what the
// rounding of the bits must give. (Not the library's round, which mingw-w64
// gets wrong: it rounds 0.49999999999999994 up to 1.)
double libraryHalfToEven(double value) {
  const int mode = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const double nearest = std::nearbyint(value);
  std::fesetround(mode);
  return nearest;
}

void expectSame(double value) {
  const double expected = libraryHalfToEven(value);
  const double got = roundedHalfToEven(value);
  EXPECT_EQ(std::signbit(got), std::signbit(expected)) << value;
  if (std::isnan(expected))
    EXPECT_TRUE(std::isnan(got));
  else
    EXPECT_EQ(got, expected) << std::hexfloat << value;
}

TEST(RoundedHalfToEven, AsTheProcessorRoundsToNearest) {
  const double largest = std::numeric_limits<double>::max();
  for (double value : {0.0,
                       -0.0,
                       0.4,
                       -0.4,
                       0.5,
                       -0.5,
                       1.5,
                       -1.5,
                       2.5,
                       -2.5,
                       3.5,
                       0.49999999999999994,
                       -0.49999999999999994,
                       0.5000000000000001,
                       1.0000000000000002,
                       22.0,
                       21.999999,
                       22.5,
                       23.5,
                       65535.5,
                       65536.5,
                       4503599627370495.5,
                       -4503599627370495.5,
                       4503599627370496.0,
                       4503599627370497.0,
                       9007199254740993.0,
                       1e300,
                       -1e300,
                       largest,
                       -largest,
                       std::numeric_limits<double>::denorm_min(),
                       std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN()})
    expectSame(value);
}

TEST(RoundedHalfToEven, AsTheProcessorOverManyValuesInEveryRoundingMode) {
  std::mt19937_64 random(20261224);
  std::uniform_real_distribution<double> near(-100000.0, 100000.0);
  for (int mode : {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO}) {
    std::fesetround(mode);
    for (int i = 0; i < 20000; ++i) {
      expectSame(near(random));
      expectSame(std::round(near(random) * 2.0) / 2.0);  // the ties
      // A duration's product in single precision, as the speaker rounds it.
      expectSame(static_cast<float>(near(random)) * 22.0f);
    }
  }
  std::fesetround(FE_TONEAREST);
}

}  // namespace
}  // namespace pitboard
