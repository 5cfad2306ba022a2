// Expected values that are not plain binary fractions were worked out with
// exact rational arithmetic, apart from the code under test: the 64-bit
// rounding of each product, then the rounding to a double.

#include "updater/time_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "runctl/run_failure.hpp"

namespace pitboard {
namespace {

using time_text_detail::Extended;

constexpr int NoFailure = 0;

std::string hex(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%a", value);
  return text;
}

std::string shown(std::string_view text) {
  std::string result;
  for (const char c : text) {
    if (c == '\r') {
      result += "\\r";
    } else if (c == '\n') {
      result += "\\n";
    } else if (c == '\t') {
      result += "\\t";
    } else {
      result += c;
    }
  }
  return "\"" + result + "\"";
}

// Bit for bit, so that -0 is told from 0 and no rounding slack creeps in.
void expectSameDouble(double actual, double expected) {
  EXPECT_EQ(std::bit_cast<std::uint64_t>(actual), std::bit_cast<std::uint64_t>(expected))
      << "got " << hex(actual) << ", want " << hex(expected);
}

void expectSameSingle(float actual, float expected) {
  EXPECT_EQ(std::bit_cast<std::uint32_t>(actual), std::bit_cast<std::uint32_t>(expected))
      << "got " << hex(actual) << ", want " << hex(expected);
}

template <typename Call>
int failureRaisedBy(Call call) {
  try {
    call();
  } catch (const RunFailure& failure) {
    return failure.number();
  }
  return NoFailure;
}

struct NumberCase {
  std::string text;
  double expected;
};

void expectNumbers(const std::vector<NumberCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(shown(c.text));
    double actual = 0;
    const int failure = failureRaisedBy([&] { actual = textToNumber(c.text); });
    ASSERT_EQ(failure, NoFailure);
    expectSameDouble(actual, c.expected);
  }
}

std::string repeated(char c, std::size_t count) { return std::string(count, c); }

TEST(TextToNumber, ReadsTheFormsOfADecimalNumber) {
  expectNumbers({
      {"28.345", 0x1.c5851eb851eb8p+4},
      {"31.2", 0x1.f333333333333p+4},
      {"29.87654", 0x1.de064ece9a2c6p+4},
      {"1:02.50", 1.0},
      {"28,5", 28.0},
      {"  28.5", 28.5},
      {"2 8.5", 28.5},
      {"- 1 2 . 5", -12.5},
      {" \t\n\r28.5", 28.5},
      {"28.5 31.2", 0x1.c87ef9db22d0ep+4},  // blanks join the digits: 28.531
      {"+28.5", 28.5},
      {"0028.50", 28.5},
      {"2.85E1", 28.5},
      {"2.85e1", 28.5},
      {"2.85D1", 28.5},
      {"2.85d1", 28.5},
      {"2.85 E + 1", 28.5},
      {"285E-1", 28.5},
      {"28E-1", 0x1.6666666666666p+1},
      {"-1E-2", -0x1.47ae147ae147bp-7},
      {"1E22", 1e22},
      {"28E", 28.0},
      {"28E+", 28.0},
      {"28E-x", 28.0},
      {"5-3", 5.0},
      {"1E2-3", 100.0},
      {"1E2E3", 100.0},
      {"1E2.5", 100.0},
      {"1.2.3", 0x1.3333333333333p+0},
      {".5", 0.5},
      {"5.", 5.0},
      {"1", 1.0},
      {"0.1", 0x1.999999999999ap-4},
      {"28#", 28.0},
      {"28.5!", 28.5},
      {"28.5#%", 28.5},
      {"28x%", 28.0},
      {"28%", 28.0},
      {"28 %", 28.0},
      {"- 28%", -28.0},
      {"32767%", 32767.0},
      {"-32768%", -32768.0},
      {"%", 0.0},
      {"28&", 28.0},
      {"2147483647&", 2147483647.0},
      {"-2147483648&", -2147483648.0},
  });
}

TEST(TextToNumber, ReadsAmpersandNumbers) {
  expectNumbers({
      {"&H1C", 28.0},
      {"&h1c", 28.0},
      {" \t\n&H1C", 28.0},
      {"&O34", 28.0},
      {"&o34", 28.0},
      {"&34", 28.0},
      {"&177777", -1.0},
      {"&HFFFF", -1.0},
      {"&H8000", -32768.0},
      {"&HFFFF&", 65535.0},
      {"&H8000&", 32768.0},
      {"&H10000", 65536.0},
      {"&HFFFFFFFF", -1.0},
      {"&H80000000", -2147483648.0},
      {"&H7FFFFFFF&", 2147483647.0},
      {"&H000000001C", 28.0},
      {"&H+1C", 28.0},
      {"&-34", -28.0},
      {"&H-1", -1.0},
      {"&H-8000", -32768.0},
      {"&H-FFFF", -65535.0},
      {"&H-FFFFFFFF", 1.0},
      {"&H-80000000&", -2147483648.0},
      {"&HFFFF%", -1.0},
      {"&HFFFFFFFF%", -1.0},
      {"&H1C#", 28.0},
      {"&H1CG", 28.0},
      // Nothing is passed over inside such a number, before its type character neither.
      {"&H 1C", 0.0},
      {"&HFFFF &", -1.0},
      {"&H1C %", 28.0},
      {"&H", 0.0},
      {"&", 0.0},
      {"&8", 0.0},
      {"&O8", 0.0},
      // Only spaces, tabs and line feeds come before an "&" number.
      {"\r&H1C", 0.0},
  });
}

TEST(TextToNumber, GivesZeroWithoutANonzeroDigitOrBelowTheSmallestScale) {
  const double negativeZero = -0.0;
  expectNumbers({
      {"", 0.0},
      {"   ", 0.0},
      {"-", 0.0},
      {"+", 0.0},
      {".", 0.0},
      {"0.00", 0.0},
      {"-0", 0.0},
      {"-0.0E5", 0.0},
      {"abc", 0.0},
      {"E5", 0.0},
      {".E7", 0.0},
      {"+-5", 0.0},
      {".-5", 0.0},
      {"0E99999", 0.0},
      {"-0.000E400", 0.0},
      {"1E-40000", 0.0},
      {"-1E-40000", 0.0},
      {"1E-4294967295", 0.0},
      {"1E-99999999999999999999", 0.0},
      // 1E-330 has the scale -347: 0 at once, unsigned.
      {"1E-330", 0.0},
      {"-1E-330", 0.0},
      // 1E-329 has the scale -346: worked out, too small for a double, signed.
      {"1E-329", 0.0},
      {"-1E-329", negativeZero},
      {"-999999999999999999E-346", negativeZero},
  });
}

TEST(TextToNumber, LooksAtNoMoreThan255Characters) {
  expectNumbers({
      {"1" + repeated('0', 254) + "5", 0x1.b4781ead1989ep+843},  // 1E254
      {"." + repeated('0', 253) + "5", 0x1.77603725064a8p-842},  // 5E-254
      {"." + repeated('0', 254) + "5", 0.0},
      {"5.5" + repeated(' ', 252) + "%", 5.5},
      // The blanks that are passed over at the start do not count.
      {repeated(' ', 300) + "28", 28.0},
      {repeated('\n', 300) + "28", 28.0},
      {repeated('\r', 254) + "28", 2.0},
      {repeated('\r', 255) + "28", 0.0},
      // For an "&" number, counted from the first character after its prefix.
      {"&H" + repeated('0', 253) + "1C", 28.0},
      {"&H" + repeated('0', 254) + "1C", 1.0},
      {"&" + repeated('0', 254) + "34", 3.0},
  });
  EXPECT_EQ(failureRaisedBy([] { textToNumber("5.5" + repeated(' ', 251) + "%"); }),
            failure::TypeMismatch);
}

TEST(TextToNumber, RoundsTheFirst18DigitsThrough64BitProductsToADouble) {
  expectNumbers({
      // Ties after the 64-bit step go to the even double.
      {"9007199254740993", 0x1p53},
      {"9007199254740995", 0x1.0000000000002p+53},
      // Digits past the 18th are dropped, not rounded: the exact value of this
      // text lies above the tie and would give 0x1.0000000000001p+53.
      {"9007199254740993.0000000001", 0x1p53},
      {"1.00000000000000000999", 1.0},
      {"123456789012345678.9", 0x1.b69b4ba630f35p+56},
      // A dropped digit before the point still counts for the magnitude.
      {"1234567890123456789", 0x1.12210f47de981p+60},
      {"12345678901234567890123", 0x1.4ea15b273b38ap+73},
      {"0.0000000000000000000123456789012345678999", 0x1.d2681472afff9p-67},
      // Rounding twice (to 64 bits, then to 53) differs here from rounding the
      // exact value once, by one unit in the last place.
      {"682.549887545967465", 0x1.554662b711344p+9},
      {"492.999286991809214", 0x1.ecffd145b5238p+8},
      {"7660.35977669588965", 0x1.dec5c1a5356b6p+12},
      {"755289831703677580E11", 0x1.e818389be4b4cp+95},
      {"0.00789417920591471093", 0x1.02ad2cc2534b4p-7},
      // M is filled up to 18 digits, so short texts take the inexact negative
      // powers too; M = 76223 with 10^-28 would give ...ebb.
      {"76223E-28", 0x1.26df9a5719ebap-77},
      {"75801E33", 0x1.c835eebd03206p+125},
      // Subnormal results, rounded once from 64 bits to the bits that remain.
      {"535007986048968857E-327", 0x0.0627c7d8dd476p-1022},
      {"598416340589713961E-326", 0x0.44d965ffa441cp-1022},
      {"4.9406564584124654E-324", 0x0.0000000000001p-1022},
      {"-4.9406564584124654E-324", -0x0.0000000000001p-1022},
      {"2.4703282292062328E-324", 0x0.0000000000001p-1022},
      {"2.4703282292062327E-324", 0.0},
      {"2.2250738585072011E-308", 0x0.fffffffffffffp-1022},
      {"2.2250738585072014E-308", 0x1p-1022},
      // Just below 2^1024 - 2^970: the largest double, no failure.
      {"1.7976931348623158E308", 0x1.fffffffffffffp+1023},
      {"-1.7976931348623158E308", -0x1.fffffffffffffp+1023},
      {"1E-50", 0x1.dee7a4ad4b81fp-167},
      {"1E39", 0x1.78287f49c4a1dp+129},
  });
}

TEST(TextToNumber, RaisesOverflowAndTypeMismatch) {
  struct FailureCase {
    std::string_view text;
    int failure;
  };
  const FailureCase cases[] = {
      {"1E309", failure::Overflow},
      {"-1E309", failure::Overflow},
      {"1.79769313486231581E308", failure::Overflow},
      {"1E331", failure::Overflow},  // scale 314: worked out, too large
      {"1E332", failure::Overflow},  // scale 315: at once
      {"1E32767", failure::Overflow},
      {"1E4294967297", failure::Overflow},
      {"1E99999999999999999999", failure::Overflow},
      {"1E400%", failure::Overflow},  // the value fails before its type character
      {"28.5%", failure::TypeMismatch},
      {"28.0%", failure::TypeMismatch},
      {"28.%", failure::TypeMismatch},
      {"0.0%", failure::TypeMismatch},
      {"28E%", failure::TypeMismatch},
      {"28E0 %", failure::TypeMismatch},
      {"2.85E1&", failure::TypeMismatch},
      {"32768%", failure::TypeMismatch},
      {"-32769%", failure::TypeMismatch},
      {"2147483648&", failure::TypeMismatch},
      {"-2147483649&", failure::TypeMismatch},
      {"99999999999999999999%", failure::TypeMismatch},
      // "&" digits worth 2^32 or more.
      {"&H100000000", failure::Overflow},
      {"&H-100000000", failure::Overflow},
      {"&O40000000000", failure::Overflow},
      {"&H10000%", failure::TypeMismatch},
      {"&HFFFF0000%", failure::TypeMismatch},
      {"&HFFFFFFFF&", failure::TypeMismatch},
      {"&H80000000&", failure::TypeMismatch},
      {"&H-80000001&", failure::TypeMismatch},
      {"&O37777777777&", failure::TypeMismatch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(shown(c.text));
    EXPECT_EQ(failureRaisedBy([&] { textToNumber(c.text); }), c.failure);
  }
}

TEST(ExtendedArithmetic, RoundsEachProductToTheNearestEven64BitSignificand) {
  struct ProductCase {
    Extended a;
    Extended b;
    Extended expected;
  };
  const ProductCase cases[] = {
      // 1.5 * (1 + 2^-63): halfway, rounded up to the even significand.
      {{0xC000000000000000, 0}, {0x8000000000000001, 0}, {0xC000000000000002, 0}},
      // 1.5 * (1 + 3 * 2^-63): halfway, the even one is below.
      {{0xC000000000000000, 0}, {0x8000000000000003, 0}, {0xC000000000000004, 0}},
      // A product of 2^127 or more: halfway again, rounded up.
      {{0xC000000000000000, 0}, {0xC000000000000002, 0}, {0x9000000000000002, 1}},
      // Rounding up carries into the next power of two.
      {{0x8000000000000001, 0}, {0xFFFFFFFFFFFFFFFE, 0}, {0x8000000000000000, 1}},
      // Just under 4 * 2^-2: the exponents add, and the low half only rounds down.
      {{0xFFFFFFFFFFFFFFFF, 5}, {0xFFFFFFFFFFFFFFFF, -7}, {0xFFFFFFFFFFFFFFFE, -1}},
  };
  for (const auto& c : cases) {
    const Extended product = time_text_detail::multiplyRounded(c.a, c.b);
    EXPECT_EQ(product.significand, c.expected.significand) << std::hex << c.a.significand;
    EXPECT_EQ(product.exponent, c.expected.exponent) << std::hex << c.a.significand;
  }
}

TEST(ExtendedArithmetic, RoundsToADoubleBetweenTheOverflowAndTheSmallestSubnormal) {
  struct DoubleCase {
    Extended magnitude;
    bool negative;
    double expected;  // unused when a failure is expected
    int failure;
  };
  const DoubleCase cases[] = {
      // 2^1024 - 2^970 exactly, and one 64-bit step below it.
      {{0xFFFFFFFFFFFFFC00, 1023}, false, 0, failure::Overflow},
      {{0xFFFFFFFFFFFFFC00, 1023}, true, 0, failure::Overflow},
      {{0x8000000000000000, 1024}, false, 0, failure::Overflow},
      {{0xFFFFFFFFFFFFFBFF, 1023}, false, 0x1.fffffffffffffp+1023, NoFailure},
      {{0xFFFFFFFFFFFFFBFF, 1023}, true, -0x1.fffffffffffffp+1023, NoFailure},
      {{0x8000000000000400, 0}, false, 1.0, NoFailure},
      {{0x8000000000000C00, 0}, false, 0x1.0000000000002p+0, NoFailure},
      {{0x8000000000000401, 0}, false, 0x1.0000000000001p+0, NoFailure},
      {{0xFFFFFFFFFFFFFC00, 5}, true, -64.0, NoFailure},
      {{0x8000000000000000, -1022}, false, 0x1p-1022, NoFailure},
      {{0xFFFFFFFFFFFFFC00, -1023}, false, 0x1p-1022, NoFailure},
      {{0xFFFFFFFFFFFFF800, -1023}, false, 0x1p-1022, NoFailure},
      {{0xFFFFFFFFFFFFF7FF, -1023}, false, 0x0.fffffffffffffp-1022, NoFailure},
      {{0x8000000000000000, -1023}, false, 0x0.8p-1022, NoFailure},
      {{0xC000000000000000, -1074}, false, 0x0.0000000000002p-1022, NoFailure},
      {{0x8000000000000001, -1075}, false, 0x0.0000000000001p-1022, NoFailure},
      {{0x8000000000000000, -1075}, false, 0.0, NoFailure},
      {{0xFFFFFFFFFFFFFFFF, -1076}, false, 0.0, NoFailure},
      {{0x8000000000000000, -1080}, true, -0.0, NoFailure},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.magnitude.significand << " at " << std::dec
                                    << c.magnitude.exponent);
    double actual = 0;
    const int failure = failureRaisedBy(
        [&] { actual = time_text_detail::extendedToDouble(c.magnitude, c.negative); });
    ASSERT_EQ(failure, c.failure);
    if (c.failure == NoFailure) expectSameDouble(actual, c.expected);
  }
}

// Just enough of a natural number of any size to compare multiples of powers
// of two and ten exactly.
class BigNatural {
 public:
  explicit BigNatural(std::uint64_t value)
      : limbs_{static_cast<std::uint32_t>(value), static_cast<std::uint32_t>(value >> 32)} {
    trim();
  }

  BigNatural& timesTenToThe(int count) {
    for (int i = 0; i < count; ++i) multiplyBy(10);
    return *this;
  }
  BigNatural& timesTwoToThe(int count) {
    for (int i = 0; i < count; ++i) multiplyBy(2);
    return *this;
  }
  BigNatural& plusOne() {
    for (auto& limb : limbs_) {
      if (++limb != 0) return *this;
    }
    limbs_.push_back(1);
    return *this;
  }
  BigNatural& minusOne() {  // only ever called on a number above 0
    for (auto& limb : limbs_) {
      if (limb-- != 0) break;
    }
    trim();
    return *this;
  }

  friend bool operator<(const BigNatural& a, const BigNatural& b) {
    if (a.limbs_.size() != b.limbs_.size()) return a.limbs_.size() < b.limbs_.size();
    return std::lexicographical_compare(a.limbs_.rbegin(), a.limbs_.rend(), b.limbs_.rbegin(),
                                        b.limbs_.rend());
  }

 private:
  void multiplyBy(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (auto& limb : limbs_) {
      const std::uint64_t product = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
  }
  void trim() {
    while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
  }

  std::vector<std::uint32_t> limbs_;  // lowest first, no leading zero limb
};

// The sign of bound * 2^twos - 10^power, in whole numbers only: both sides are
// multiplied by whatever powers of two and ten make every exponent nonnegative.
int compareWithPowerOfTen(BigNatural bound, int twos, int power) {
  bound.timesTwoToThe(std::max(twos, 0)).timesTenToThe(std::max(-power, 0));
  BigNatural ten(1);
  ten.timesTenToThe(std::max(power, 0)).timesTwoToThe(std::max(-twos, 0));
  if (bound < ten) return -1;
  return ten < bound ? 1 : 0;
}

TEST(PowersOfTen, HoldsEveryPowerTheScalesNeed) {
  std::set<int> expected;
  for (int digit = 1; digit <= 7; ++digit) {
    for (const int step : {1, 8}) {
      expected.insert(digit * step);
      expected.insert(-digit * step);
    }
  }
  for (int digit = 1; digit <= 4; ++digit) expected.insert(64 * digit);   // up to scale 314
  for (int digit = 1; digit <= 5; ++digit) expected.insert(-64 * digit);  // down to scale -346
  std::set<int> held;
  for (const auto& entry : time_text_detail::powersOfTen()) held.insert(entry.power);
  EXPECT_EQ(held, expected);
  EXPECT_EQ(time_text_detail::powersOfTen().size(), expected.size());
}

TEST(PowersOfTen, EachIsItsExactValueRoundedToTheNearest64BitSignificand) {
  for (const auto& entry : time_text_detail::powersOfTen()) {
    SCOPED_TRACE(testing::Message() << "10^" << entry.power);
    const std::uint64_t s = entry.value.significand;
    const int e = entry.value.exponent;
    ASSERT_NE(s >> 63, 0u) << "significand not normalized";
    // s * 2^(e-63) is nearest when the exact power lies strictly between the
    // midpoints to its neighbours: (2s - 1) * 2^(e-64) and (2s + 1) * 2^(e-64),
    // or (4s - 1) * 2^(e-65) below a power of two, where the step halves.
    const bool atPowerOfTwo = s == std::uint64_t{1} << 63;
    const int lowerTwos = atPowerOfTwo ? e - 65 : e - 64;
    BigNatural lowerMidpoint(s);
    lowerMidpoint.timesTwoToThe(atPowerOfTwo ? 2 : 1).minusOne();
    BigNatural upperMidpoint(s);
    upperMidpoint.timesTwoToThe(1).plusOne();
    EXPECT_EQ(compareWithPowerOfTen(lowerMidpoint, lowerTwos, entry.power), -1);
    EXPECT_EQ(compareWithPowerOfTen(upperMidpoint, e - 64, entry.power), 1);
  }
}

TEST(RoundToSingle, RoundsToTheNearestEvenSingleBetweenOverflowAndZero) {
  struct SingleCase {
    double value;
    float expected;  // unused when a failure is expected
    int failure;
  };
  const float largest = std::numeric_limits<float>::max();
  const SingleCase cases[] = {
      // 2^128 - 2^103, the midpoint above the largest single, and the double below it.
      {0x1.ffffffp+127, 0, failure::Overflow},
      {-0x1.ffffffp+127, 0, failure::Overflow},
      {0x1.fffffefffffffp+127, largest, NoFailure},
      {-0x1.fffffefffffffp+127, -largest, NoFailure},
      {1e39, 0, failure::Overflow},
      {std::numeric_limits<double>::infinity(), 0, failure::Overflow},
      {28.345, 0x1.c5851ep+4f, NoFailure},
      {0x1.000001p+0, 1.0f, NoFailure},
      {0x1.000003p+0, 0x1.000004p+0f, NoFailure},
      {0x1.0000010000001p+0, 0x1.000002p+0f, NoFailure},
      {0x1.fffffffp+3, 16.0f, NoFailure},
      // Subnormal singles and 0.
      {0x1p-126, 0x1p-126f, NoFailure},
      {0x1.fffffep-127, 0x1p-126f, NoFailure},
      {0x1.fffffcp-127, 0x1.fffffcp-127f, NoFailure},
      {0x1p-149, 0x1p-149f, NoFailure},
      {0x1.8p-149, 0x1p-148f, NoFailure},
      {0x1p-150, 0.0f, NoFailure},
      {0x1.0000000000001p-150, 0x1p-149f, NoFailure},
      {-0x1.0000000000001p-150, -0x1p-149f, NoFailure},
      {1e-50, 0.0f, NoFailure},
      {-1e-50, -0.0f, NoFailure},
      {0x0.0000000000001p-1022, 0.0f, NoFailure},
      {0.0, 0.0f, NoFailure},
      {-0.0, -0.0f, NoFailure},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(hex(c.value));
    float actual = 0;
    const int failure = failureRaisedBy([&] { actual = roundToSingle(c.value); });
    ASSERT_EQ(failure, c.failure);
    if (c.failure == NoFailure) expectSameSingle(actual, c.expected);
  }
}

TEST(RoundToSingle, GivesTheTimesOfTimeTexts) {
  struct TimeCase {
    std::string_view text;
    float expected;  // unused when a failure is expected
    int failure;
  };
  const TimeCase cases[] = {
      {"28.345", 0x1.c5851ep+4f, NoFailure},
      {"1:02.50", 1.0f, NoFailure},
      {"&HFFFF", -1.0f, NoFailure},
      {"1E-50", 0.0f, NoFailure},
      {"1E-40000", 0.0f, NoFailure},
      {"340282356779733642E21", std::numeric_limits<float>::max(), NoFailure},
      {"340282356779733661E21", 0, failure::Overflow},  // exactly 2^128 - 2^103
      {"1E39", 0, failure::Overflow},
      {"1E309", 0, failure::Overflow},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(shown(c.text));
    float actual = 0;
    const int failure = failureRaisedBy([&] { actual = roundToSingle(textToNumber(c.text)); });
    ASSERT_EQ(failure, c.failure);
    if (c.failure == NoFailure) expectSameSingle(actual, c.expected);
  }
}

}  // namespace
}  // namespace pitboard
