#pragma once
// The conversion of a time text to its number, and the rounding of that
// number to the single-precision time by which the fastest pair is chosen.
//
// The results must be the same bits on every platform and with every
// compiler, so the conversion does its extended-precision arithmetic in
// integers and never touches the floating-point unit or its environment.

#include <cstdint>
#include <span>
#include <string_view>

namespace pitboard {

// The number that a time text stands for. Raises RunFailure Overflow when the
// number is too large for a double (or an "&" number's digits do not fit in
// 32 bits), and TypeMismatch when a "%" or "&" after the number does not fit
// it. Never allocates.
double textToNumber(std::string_view text);

// The nearest single to value, ties to even; a magnitude too small for a
// single gives a subnormal or 0. Raises RunFailure Overflow from a magnitude
// of 2^128 - 2^103 on, where the rounding would leave the singles.
float roundToSingle(double value);

// The pieces the conversion is built from, open to the tests so that they can
// be checked at points that no time text reaches exactly.
namespace time_text_detail {

// The magnitude of an 80-bit extended value: significand * 2^(exponent - 63),
// the significand's top bit always set. The exponent is wide enough that no
// chain of the conversion's products can leave its range.
struct Extended {
  std::uint64_t significand;
  std::int32_t exponent;
};

// 10^power, rounded to the nearest 64-bit significand.
struct PowerOfTen {
  int power;
  Extended value;
};

// Every power of ten the conversion multiplies by: 10^1..10^7, 10^8..10^56 in
// steps of 8, 10^64..10^256 in steps of 64, and the negative counterparts down
// to 10^-320.
std::span<const PowerOfTen> powersOfTen();

// a * b rounded to the nearest 64-bit significand, ties to even.
Extended multiplyRounded(Extended a, Extended b);

// The nearest double to the magnitude (ties to even, subnormal or 0 when it is
// too small), with the sign applied. Raises RunFailure Overflow from a
// magnitude of 2^1024 - 2^970 on.
double extendedToDouble(Extended magnitude, bool negative);

}  // namespace time_text_detail

}  // namespace pitboard
