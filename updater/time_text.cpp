#include "updater/time_text.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runctl/run_failure.hpp"

namespace pitboard {

namespace time_text_detail {

namespace {

// Each constant is the exact power rounded to the nearest 64-bit significand.
// The slots are fixed: the conversion finds a power by its sign, its step
// (units, eights, sixty-fours) and its octal digit, see powerSlot().
constexpr std::array<PowerOfTen, 37> PowersOfTen{{
    {1, {0xA000000000000000, 3}},        {2, {0xC800000000000000, 6}},
    {3, {0xFA00000000000000, 9}},        {4, {0x9C40000000000000, 13}},
    {5, {0xC350000000000000, 16}},       {6, {0xF424000000000000, 19}},
    {7, {0x9896800000000000, 23}},       {8, {0xBEBC200000000000, 26}},
    {16, {0x8E1BC9BF04000000, 53}},      {24, {0xD3C21BCECCEDA100, 79}},
    {32, {0x9DC5ADA82B70B59E, 106}},     {40, {0xEB194F8E1AE525FD, 132}},
    {48, {0xAF298D050E4395D7, 159}},     {56, {0x82818F1281ED44A0, 186}},
    {64, {0xC2781F49FFCFA6D5, 212}},     {128, {0x93BA47C980E98CE0, 425}},
    {192, {0xE070F78D3927556B, 637}},    {256, {0xAA7EEBFB9DF9DE8E, 850}},
    {-1, {0xCCCCCCCCCCCCCCCD, -4}},      {-2, {0xA3D70A3D70A3D70A, -7}},
    {-3, {0x83126E978D4FDF3B, -10}},     {-4, {0xD1B71758E219652C, -14}},
    {-5, {0xA7C5AC471B478423, -17}},     {-6, {0x8637BD05AF6C69B6, -20}},
    {-7, {0xD6BF94D5E57A42BC, -24}},     {-8, {0xABCC77118461CEFD, -27}},
    {-16, {0xE69594BEC44DE15B, -54}},    {-24, {0x9ABE14CD44753B53, -80}},
    {-32, {0xCFB11EAD453994BA, -107}},   {-40, {0x8B61313BBABCE2C6, -133}},
    {-48, {0xBB127C53B17EC159, -160}},   {-56, {0xFB158592BE068D2F, -187}},
    {-64, {0xA87FEA27A539E9A5, -213}},   {-128, {0xDDD0467C64BCE4A1, -426}},
    {-192, {0x91FF83775423CC06, -638}},  {-256, {0xC0314325637A193A, -851}},
    {-320, {0xFD00B897478238D1, -1064}},
}};

// Scales run from -346 to 314 (others are settled without arithmetic), so the
// sixty-fours digit of a scale is at most 4 upwards and 5 downwards.
constexpr int LargestPositiveSixtyFours = 4;  // 10^256
constexpr int LargestNegativeSixtyFours = 5;  // 10^-320
constexpr int PositiveSlots = 7 + 7 + LargestPositiveSixtyFours;

// step: 0 for 10^digit, 1 for 10^(8 * digit), 2 for 10^(64 * digit).
constexpr std::size_t powerSlot(bool negative, int step, int digit) {
  return static_cast<std::size_t>((negative ? PositiveSlots : 0) + 7 * step + digit - 1);
}

constexpr bool everySlotHoldsItsPower() {
  constexpr int StepSize[] = {1, 8, 64};
  for (const bool negative : {false, true}) {
    for (int step = 0; step < 3; ++step) {
      const int digits = step < 2   ? 7
                         : negative ? LargestNegativeSixtyFours
                                    : LargestPositiveSixtyFours;
      for (int digit = 1; digit <= digits; ++digit) {
        const int power = (negative ? -1 : 1) * StepSize[step] * digit;
        if (PowersOfTen[powerSlot(negative, step, digit)].power != power) return false;
      }
    }
  }
  return true;
}
static_assert(everySlotHoldsItsPower());

struct Wide {
  std::uint64_t high;
  std::uint64_t low;
};

// The full 128-bit product from 32-bit halves, so that no compiler extension
// or platform word size decides the result.
constexpr Wide multiplyWide(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t LowHalf = 0xFFFFFFFFu;
  const std::uint64_t aLow = a & LowHalf;
  const std::uint64_t aHigh = a >> 32;
  const std::uint64_t bLow = b & LowHalf;
  const std::uint64_t bHigh = b >> 32;

  const std::uint64_t lowLow = aLow * bLow;
  const std::uint64_t lowHigh = aLow * bHigh;
  const std::uint64_t highLow = aHigh * bLow;
  const std::uint64_t highHigh = aHigh * bHigh;

  // Three terms below 2^32 each: the sum cannot overflow 64 bits.
  const std::uint64_t middle = (lowLow >> 32) + (lowHigh & LowHalf) + (highLow & LowHalf);
  return {highHigh + (lowHigh >> 32) + (highLow >> 32) + (middle >> 32),
          (middle << 32) | (lowLow & LowHalf)};
}

// Whether dropping `rest` (the dropped bits moved to the top of a word, so that
// one half is 2^63) rounds `kept` up under round-to-nearest, ties to even.
constexpr bool roundsUp(std::uint64_t kept, std::uint64_t rest) {
  constexpr std::uint64_t Half = std::uint64_t{1} << 63;
  return rest > Half || (rest == Half && (kept & 1u) != 0);
}

// value / 2^shift rounded to nearest, ties to even; shift from 1 to 64.
constexpr std::uint64_t shiftRightRounded(std::uint64_t value, int shift) {
  const std::uint64_t kept = shift == 64 ? 0 : value >> shift;
  const std::uint64_t rest = value << (64 - shift);
  return kept + (roundsUp(kept, rest) ? 1u : 0u);
}

// Subnormals are counted in steps of 2^-1074 (double) or 2^-149 (single). A
// value m * 2^(e - p + 1) with a p-bit significand m holds m / 2^(base - e)
// such steps, base being the step's exponent plus p - 1.
constexpr int DoubleSubnormalShiftBase = -1074 + 63;  // from a 64-bit significand
constexpr int SingleSubnormalShiftBase = -149 + 52;   // from a double's 53 bits

constexpr Extended roundedProduct(Extended a, Extended b) {
  const Wide product = multiplyWide(a.significand, b.significand);
  // Both factors lie in [2^63, 2^64), so the product's top bit is bit 126 or 127.
  const bool topBitSet = (product.high >> 63) != 0;
  std::int32_t exponent = a.exponent + b.exponent + (topBitSet ? 1 : 0);
  std::uint64_t kept = topBitSet ? product.high : (product.high << 1) | (product.low >> 63);
  const std::uint64_t rest = topBitSet ? product.low : product.low << 1;
  if (roundsUp(kept, rest)) {
    ++kept;
    if (kept == 0) {  // rounded up to the next power of two
      kept = std::uint64_t{1} << 63;
      ++exponent;
    }
  }
  return {kept, exponent};
}

double roundedToDouble(Extended magnitude, bool negative) {
  // 2^1024 - 2^970, the midpoint between the largest double and 2^1024, has
  // the significand 2^64 - 2^10 at the exponent 1023.
  constexpr std::uint64_t OverflowingSignificand = ~std::uint64_t{0} << 10;
  if (magnitude.exponent > 1023 ||
      (magnitude.exponent == 1023 && magnitude.significand >= OverflowingSignificand)) {
    raiseFailure(failure::Overflow);
  }

  std::uint64_t bits = 0;
  if (magnitude.exponent >= -1022) {
    // The significand keeps 53 bits including the hidden one; adding it onto the
    // biased exponent less one lets a carry out of the rounding step the exponent.
    const std::uint64_t significand = shiftRightRounded(magnitude.significand, 11);
    bits = (static_cast<std::uint64_t>(magnitude.exponent + 1022) << 52) + significand;
  } else {
    // Subnormal: rounded once, straight from the 64-bit significand, to the
    // fewer bits that remain. A carry into 2^52 is the smallest normal double.
    const int shift = DoubleSubnormalShiftBase - magnitude.exponent;
    bits = shift > 64 ? 0 : shiftRightRounded(magnitude.significand, shift);
  }
  if (negative) bits |= std::uint64_t{1} << 63;
  return std::bit_cast<double>(bits);
}

}  // namespace

std::span<const PowerOfTen> powersOfTen() { return PowersOfTen; }

Extended multiplyRounded(Extended a, Extended b) { return roundedProduct(a, b); }

double extendedToDouble(Extended magnitude, bool negative) {
  return roundedToDouble(magnitude, negative);
}

}  // namespace time_text_detail

namespace {

using time_text_detail::Extended;
using time_text_detail::powerSlot;
using time_text_detail::PowersOfTen;
using time_text_detail::roundedProduct;
using time_text_detail::roundedToDouble;
using time_text_detail::shiftRightRounded;
using time_text_detail::SingleSubnormalShiftBase;

constexpr std::size_t CharactersLookedAt = 255;
constexpr int SignificantDigits = 18;
constexpr int LargestExponent = 32767;
constexpr int LargestScale = 314;    // beyond it every M overflows a double
constexpr int SmallestScale = -346;  // below it every M gives 0

constexpr std::array<std::uint64_t, SignificantDigits> WholePowersOfTen = [] {
  std::array<std::uint64_t, SignificantDigits> powers{};
  std::uint64_t power = 1;
  for (auto& entry : powers) {
    entry = power;
    power *= 10;
  }
  return powers;
}();

constexpr bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
constexpr bool isLeadingBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isSign(char c) { return c == '+' || c == '-'; }
constexpr bool isExponentLetter(char c) { return c == 'E' || c == 'e' || c == 'D' || c == 'd'; }

// What a decimal number is made of, as far as the value and its type
// character are concerned.
struct DecimalNumber {
  std::uint64_t leadingDigits = 0;  // the first significant digits, at most 18
  int leadingDigitCount = 0;
  int pointScale = 0;  // power of ten from digits kept after the point or dropped before it
  int exponent = 0;    // signed, its magnitude held at 32767
  bool negative = false;
  bool wholeDigitsOnly = true;  // written without point or exponent, as "%" and "&" need
  char typeCharacter = '\0';    // the character after the number, '\0' when none
};

class DecimalScanner {
 public:
  explicit DecimalScanner(std::string_view window) : window_(window) {}

  DecimalNumber scan() {
    if (const char c = peek(); isSign(c)) {
      number_.negative = c == '-';
      ++position_;
    }
    scanDigitsAndPoint();
    if (isExponentLetter(peek())) {
      ++position_;
      number_.wholeDigitsOnly = false;
      scanExponent();
    }
    number_.typeCharacter = peek();
    return number_;
  }

 private:
  // The next character that is not a blank, or '\0' at the end of the window.
  // A NUL in the text ends the number just as the end would.
  char peek() {
    skipBlanks();
    return position_ < window_.size() ? window_[position_] : '\0';
  }
  void skipBlanks() {
    while (position_ < window_.size() && isBlank(window_[position_])) ++position_;
  }

  void scanDigitsAndPoint() {
    bool afterPoint = false;
    for (char c = peek(); isDigit(c) || (c == '.' && !afterPoint); c = peek()) {
      ++position_;
      if (c == '.') {
        afterPoint = true;
        number_.wholeDigitsOnly = false;
      } else {
        takeDigit(c - '0', afterPoint);
      }
    }
  }

  // Digits past the 18th are dropped, not rounded; before the point they
  // still make the number larger.
  void takeDigit(int digit, bool afterPoint) {
    if (number_.leadingDigitCount == 0 && digit == 0) {
      // A leading zero is no digit of M; only its place after the point counts.
      if (afterPoint) --number_.pointScale;
      return;
    }
    if (number_.leadingDigitCount == SignificantDigits) {
      if (!afterPoint) ++number_.pointScale;
      return;
    }
    number_.leadingDigits = number_.leadingDigits * 10 + static_cast<std::uint64_t>(digit);
    ++number_.leadingDigitCount;
    if (afterPoint) --number_.pointScale;
  }

  // A letter with no digits after it stands for the exponent 0.
  void scanExponent() {
    bool negative = false;
    if (const char c = peek(); isSign(c)) {
      negative = c == '-';
      ++position_;
    }
    int magnitude = 0;
    for (char c = peek(); isDigit(c); c = peek()) {
      ++position_;
      magnitude = magnitude * 10 + (c - '0');
      if (magnitude > LargestExponent) magnitude = LargestExponent;
    }
    number_.exponent = negative ? -magnitude : magnitude;
  }

  std::string_view window_;
  std::size_t position_ = 0;
  DecimalNumber number_;
};

Extended normalized(std::uint64_t whole) {
  const int leadingZeros = std::countl_zero(whole);
  return {whole << leadingZeros, 63 - leadingZeros};
}

// M * 10^scale, in the order the octal digits of |scale| give, lowest first;
// every product is rounded to a 64-bit significand on its own.
double scaleToDouble(std::uint64_t m, int scale, bool negative) {
  const bool negativeScale = scale < 0;
  const int magnitude = negativeScale ? -scale : scale;
  const int octalDigits[] = {magnitude & 7, (magnitude >> 3) & 7, magnitude >> 6};
  Extended value = normalized(m);
  for (int step = 0; step < 3; ++step) {
    if (octalDigits[step] != 0) {
      const auto& power = PowersOfTen[powerSlot(negativeScale, step, octalDigits[step])];
      value = roundedProduct(value, power.value);
    }
  }
  return roundedToDouble(value, negative);
}

// The zeros settled before any arithmetic carry no sign; only a value that
// the arithmetic makes too small for a double keeps its sign.
double decimalValue(const DecimalNumber& number) {
  // Without a nonzero digit there is nothing to scale, whatever the sign and
  // the exponent.
  if (number.leadingDigitCount == 0) return 0.0;
  const int fill = SignificantDigits - number.leadingDigitCount;
  const std::uint64_t m = number.leadingDigits * WholePowersOfTen[static_cast<std::size_t>(fill)];
  const int scale = number.pointScale + number.exponent - fill;
  if (scale > LargestScale) raiseFailure(failure::Overflow);
  if (scale < SmallestScale) return 0.0;
  return scaleToDouble(m, scale, number.negative);
}

void checkDecimalTypeCharacter(const DecimalNumber& number, double value) {
  if (number.typeCharacter == '%') {
    if (!number.wholeDigitsOnly || value < -32768.0 || value > 32767.0) {
      raiseFailure(failure::TypeMismatch);
    }
  } else if (number.typeCharacter == '&') {
    if (!number.wholeDigitsOnly || value < -2147483648.0 || value > 2147483647.0) {
      raiseFailure(failure::TypeMismatch);
    }
  }
}

// Both paths are kept out of line: folded into textToNumber, the short "&"
// path would pay for the decimal path's register saves.
[[gnu::noinline]] double decimalTextToNumber(std::string_view window) {
  const DecimalNumber number = DecimalScanner(window).scan();
  // The value comes first, so a number too large for a double fails with
  // Overflow even when a type character would not fit it either.
  const double value = decimalValue(number);
  checkDecimalTypeCharacter(number, value);
  return value;
}

// The value of each character as a digit of base 16, or 16 when it is none:
// one look-up serves octal and hexadecimal alike.
constexpr std::array<std::uint8_t, 256> DigitValues = [] {
  std::array<std::uint8_t, 256> values{};
  values.fill(16);
  const auto setRun = [&values](char first, char last, int firstValue) {
    for (char c = first; c <= last; ++c) {
      values[static_cast<unsigned char>(c)] = static_cast<std::uint8_t>(firstValue + (c - first));
    }
  };
  setRun('0', '9', 0);
  setRun('A', 'F', 10);
  setRun('a', 'f', 10);
  return values;
}();

constexpr unsigned digitValue(char c) { return DigitValues[static_cast<unsigned char>(c)]; }

// text starts at the "&". Nothing is passed over inside such a number, not
// even before its type character.
[[gnu::noinline]] double ampersandTextToNumber(std::string_view text) {
  std::size_t prefix = 1;
  unsigned base = 8;
  if (text.size() > 1) {
    const char kind = text[1];
    if (kind == 'H' || kind == 'h') {
      base = 16;
      prefix = 2;
    } else if (kind == 'O' || kind == 'o') {
      prefix = 2;
    }
  }
  const std::string_view window = text.substr(prefix, CharactersLookedAt);

  std::size_t position = 0;
  bool negative = false;
  if (position < window.size() && isSign(window[position])) {
    negative = window[position] == '-';
    ++position;
  }
  std::uint64_t digits = 0;
  for (; position < window.size(); ++position) {
    const unsigned digit = digitValue(window[position]);
    if (digit >= base) break;
    digits = digits * base + digit;
    // Digits worth 2^32 or more have no 32-bit value to give; they are taken
    // as too large a number.
    if (digits > 0xFFFFFFFFu) raiseFailure(failure::Overflow);
  }
  const char typeCharacter = position < window.size() ? window[position] : '\0';

  const std::uint32_t bits = static_cast<std::uint32_t>(negative ? 0 - digits : digits);
  const bool asLong = (bits >> 16) != 0 || typeCharacter == '&';
  const std::int32_t value =
      asLong ? static_cast<std::int32_t>(bits) : static_cast<std::int16_t>(bits & 0xFFFFu);

  if (typeCharacter == '%' && (value < -32768 || value > 32767)) {
    raiseFailure(failure::TypeMismatch);
  }
  if (typeCharacter == '&') {
    const std::int64_t signedDigits =
        negative ? -static_cast<std::int64_t>(digits) : static_cast<std::int64_t>(digits);
    if (signedDigits < -2147483648LL || signedDigits > 2147483647LL) {
      raiseFailure(failure::TypeMismatch);
    }
  }
  return value;
}

}  // namespace

double textToNumber(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && isLeadingBlank(text[start])) ++start;
  text.remove_prefix(start);
  if (!text.empty() && text.front() == '&') return ampersandTextToNumber(text);
  return decimalTextToNumber(text.substr(0, CharactersLookedAt));
}

float roundToSingle(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const std::uint32_t sign = static_cast<std::uint32_t>(bits >> 63) << 31;
  const int biasedExponent = static_cast<int>((bits >> 52) & 0x7FF);
  // Infinities and NaNs have no single to round to; textToNumber never gives one.
  if (biasedExponent == 0x7FF) raiseFailure(failure::Overflow);
  // Zero, and subnormal doubles, lie far below half the smallest single.
  if (biasedExponent == 0) return std::bit_cast<float>(sign);

  const int exponent = biasedExponent - 1023;
  constexpr std::uint64_t HiddenBit = std::uint64_t{1} << 52;
  const std::uint64_t significand = (bits & (HiddenBit - 1)) | HiddenBit;
  // 2^128 - 2^103, the midpoint between the largest single and 2^128, has the
  // significand 2^53 - 2^28 at the exponent 127.
  constexpr std::uint64_t OverflowingSignificand = (HiddenBit << 1) - (std::uint64_t{1} << 28);
  if (exponent > 127 || (exponent == 127 && significand >= OverflowingSignificand)) {
    raiseFailure(failure::Overflow);
  }

  std::uint32_t single = 0;
  if (exponent >= -126) {
    // As for a double: a carry out of the 24 bits steps the exponent.
    const auto rounded = static_cast<std::uint32_t>(shiftRightRounded(significand, 29));
    single = (static_cast<std::uint32_t>(exponent + 126) << 23) + rounded;
  } else {
    const int shift = SingleSubnormalShiftBase - exponent;
    single = shift > 64 ? 0 : static_cast<std::uint32_t>(shiftRightRounded(significand, shift));
  }
  return std::bit_cast<float>(single | sign);
}

}  // namespace pitboard
