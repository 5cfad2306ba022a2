// Fuzzes the conversion of a time text and the rounding to a single: the
// input is the time text.
//
// Besides "no crash, no undefined behaviour, only failures 6 and 13", four
// properties that must hold exactly:
// - blanks put in front of any text (spaces, tabs, line feeds) change
//   nothing, since they are passed over before the number and do not count
//   towards the characters looked at;
// - in a text without "&", blanks of all four kinds sprinkled anywhere change
//   nothing, as long as the text, counted from its first character that is
//   not a space, tab or line feed, still fits in the 255 characters looked at;
// - a plain decimal number (sign, at most 18 digits with a point, an "E"
//   exponent of at most 4 digits, nothing else) comes within one unit in the
//   last place of the C library's correctly rounded strtod: the conversion's
//   64-bit products lose far less than half a unit of a double;
// - roundToSingle gives the hardware's conversion to float (nearest, ties to
//   even) wherever that is in range, and Overflow from 2^128 - 2^103 on.

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "runctl/run_failure.hpp"
#include "updater/time_text.hpp"

namespace {

using pitboard::RunFailure;

constexpr std::size_t CharactersLookedAt = 255;

void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "broken invariant: %s\n", what);
  std::abort();
}

bool isConversionFailure(int number) {
  return number == pitboard::failure::Overflow || number == pitboard::failure::TypeMismatch;
}

// Compared bit for bit, so that -0 is told from 0.
struct Outcome {
  int failure = 0;
  std::uint64_t number = 0;
  int singleFailure = 0;
  std::uint32_t single = 0;

  bool operator==(const Outcome&) const = default;
};

Outcome convert(std::string_view text) {
  Outcome outcome;
  double number = 0;
  try {
    number = pitboard::textToNumber(text);
  } catch (const RunFailure& failure) {
    require(isConversionFailure(failure.number()),
            "textToNumber fails only with Overflow or Type mismatch");
    outcome.failure = failure.number();
    return outcome;
  }
  require(std::isfinite(number), "textToNumber gives a finite number");
  outcome.number = std::bit_cast<std::uint64_t>(number);
  try {
    outcome.single = std::bit_cast<std::uint32_t>(pitboard::roundToSingle(number));
  } catch (const RunFailure& failure) {
    require(failure.number() == pitboard::failure::Overflow,
            "roundToSingle fails only with Overflow");
    outcome.singleFailure = failure.number();
  }
  return outcome;
}

// 2^128 - 2^103: from here on the nearest single would be 2^128 itself.
constexpr double SingleOverflow = 0x1.ffffffp+127;

void checkRoundToSingle(double value) {
  int failure = 0;
  float single = 0;
  try {
    single = pitboard::roundToSingle(value);
  } catch (const RunFailure& raised) {
    failure = raised.number();
  }
  if (std::isfinite(value) && std::fabs(value) < SingleOverflow) {
    require(failure == 0, "roundToSingle succeeds below 2^128 - 2^103");
    require(std::bit_cast<std::uint32_t>(single) ==
                std::bit_cast<std::uint32_t>(static_cast<float>(value)),
            "roundToSingle rounds as the hardware does, to the nearest single, ties to even");
  } else if (std::isnan(value)) {
    require(failure == pitboard::failure::Overflow || std::isnan(single),
            "a NaN gives Overflow or a NaN");
  } else {
    require(failure == pitboard::failure::Overflow,
            "roundToSingle raises Overflow from 2^128 - 2^103 on");
  }
}

// A small deterministic generator, seeded from the text, so that a finding
// replays from its input alone.
class Sprinkler {
 public:
  explicit Sprinkler(std::string_view text) {
    for (const unsigned char c : text) state_ = (state_ ^ c) * 1099511628211u;
  }
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  char blank(std::string_view kinds) { return kinds[next() % kinds.size()]; }

 private:
  std::uint64_t state_ = 14695981039346656037u;
};

bool isPassedOverAtStart(char c) { return c == ' ' || c == '\t' || c == '\n'; }

std::size_t lengthLookedAt(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && isPassedOverAtStart(text[start])) ++start;
  return text.size() - start;
}

void checkBlanksInFront(std::string_view text, const Outcome& original, Sprinkler& random) {
  std::string padded;
  for (std::uint64_t count = 1 + random.next() % 300; count > 0; --count)
    padded += random.blank(" \t\n");
  padded += text;
  require(convert(padded) == original, "blanks in front of a text change nothing");
}

void checkBlanksAnywhere(std::string_view text, const Outcome& original, Sprinkler& random) {
  if (text.find('&') != std::string_view::npos) return;
  std::string sprinkled(text);
  for (std::uint64_t count = 1 + random.next() % 8; count > 0; --count) {
    sprinkled.insert(random.next() % (sprinkled.size() + 1), 1, random.blank(" \t\n\r"));
  }
  if (lengthLookedAt(sprinkled) > CharactersLookedAt) return;
  require(convert(sprinkled) == original, "blanks inside a number without & change nothing");
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// sign? digits? (. digits?)? ((E|e) sign? digits)?, with 1 to 18 digits
// before the exponent and 1 to 4 in it, and nothing else.
bool isPlainDecimal(std::string_view text) {
  std::size_t i = 0;
  const auto digitsFrom = [&] {
    const std::size_t start = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    return i - start;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = digitsFrom();
  if (i < text.size() && text[i] == '.') {
    ++i;
    digits += digitsFrom();
  }
  if (digits == 0 || digits > 18) return false;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t exponentDigits = digitsFrom();
    if (exponentDigits == 0 || exponentDigits > 4) return false;
  }
  return i == text.size();
}

// Magnitudes as integers: neighbouring doubles differ by one, and infinity
// lies one above the largest double.
std::uint64_t magnitudeBits(double value) { return std::bit_cast<std::uint64_t>(std::fabs(value)); }

void checkAgainstStrtod(std::string_view text, const Outcome& outcome) {
  if (!isPlainDecimal(text)) return;
  const std::string terminated(text);
  const double nearest = std::strtod(terminated.c_str(), nullptr);
  const double largest = std::numeric_limits<double>::max();
  if (outcome.failure != 0) {
    require(outcome.failure == pitboard::failure::Overflow,
            "a plain decimal number fails only with Overflow");
    require(std::fabs(nearest) >= largest,
            "Overflow only where the nearest double is the largest or beyond");
    return;
  }
  const double number = std::bit_cast<double>(outcome.number);
  const std::uint64_t got = magnitudeBits(number);
  const std::uint64_t want = magnitudeBits(nearest);
  require((got > want ? got - want : want - got) <= 1,
          "a plain decimal number is within one unit of strtod's");
  require(number == 0 || std::signbit(number) == std::signbit(nearest),
          "a plain decimal number keeps its sign");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Outcome outcome = convert(text);
  if (outcome.failure == 0) checkRoundToSingle(std::bit_cast<double>(outcome.number));

  Sprinkler random(text);
  checkBlanksInFront(text, outcome, random);
  checkBlanksAnywhere(text, outcome, random);
  checkAgainstStrtod(text, outcome);

  // The same bytes taken as a double reach every corner of the rounding,
  // infinities and NaNs included.
  if (size >= sizeof(double)) {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < sizeof bits; ++i) bits = bits << 8 | data[i];
    checkRoundToSingle(std::bit_cast<double>(bits));
  }
  return 0;
}
