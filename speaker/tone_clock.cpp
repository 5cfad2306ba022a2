#include "speaker/tone_clock.hpp"

namespace pitboard::tone_clock {

namespace {

constexpr std::int64_t MicrosecondsPerSecond = 1'000'000;
constexpr std::int64_t NanosecondsPerSecond = 1'000'000'000;
// 65536 s hold a whole number of tone ticks (32 * 1193180) and of system
// ticks, so the clock's count can be taken modulo it; in microseconds it
// keeps the products below within 64 bits.
constexpr std::int64_t CycleMicroseconds = 65536 * MicrosecondsPerSecond;

}  // namespace

Position positionAt(std::chrono::steady_clock::time_point moment) {
  const auto sinceStart =
      std::chrono::duration_cast<std::chrono::microseconds>(moment.time_since_epoch()).count();
  const std::int64_t inCycle =
      ((sinceStart % CycleMicroseconds) + CycleMicroseconds) % CycleMicroseconds;
  // Tone ticks since the cycle began, as a whole number and a remainder over
  // `perTick` (one tone tick is 2048 / 1193180 s).
  const std::int64_t scaled = inCycle * InputHz;
  const std::int64_t perTick = ToneTickDivisor * MicrosecondsPerSecond;
  const std::int64_t ticks = scaled / perTick;
  const std::int64_t remainder = scaled % perTick;
  if (remainder == 0)
    return {std::chrono::nanoseconds{0}, static_cast<int>(ticks % ToneTicksPerSystemTick)};
  const std::int64_t untilNanoseconds = ((perTick - remainder) * 1000 + InputHz - 1) / InputHz;
  return {std::chrono::nanoseconds{untilNanoseconds},
          static_cast<int>((ticks + 1) % ToneTicksPerSystemTick)};
}

TickSchedule::TickSchedule(std::int64_t unitsPerSecond, std::int64_t firstTickAt,
                           int firstTickNumber)
    : wholeUnitsPerTick_(unitsPerSecond * ToneTickDivisor / InputHz),
      fractionPerTick_(unitsPerSecond * ToneTickDivisor % InputHz),
      next_(firstTickAt),
      number_(firstTickNumber) {}

void TickSchedule::advance() {
  next_ += wholeUnitsPerTick_;
  fraction_ += fractionPerTick_;
  if (fraction_ >= InputHz) {
    fraction_ -= InputHz;
    ++next_;
  }
  number_ = (number_ + 1) % static_cast<int>(ToneTicksPerSystemTick);
}

TickSchedule scheduleFrom(std::chrono::steady_clock::time_point start,
                          std::int64_t unitsPerSecond) {
  const Position position = positionAt(start);
  const std::int64_t firstTickAt =
      (position.untilNextTick.count() * unitsPerSecond + NanosecondsPerSecond - 1) /
      NanosecondsPerSecond;
  return TickSchedule(unitsPerSecond, firstTickAt, position.nextTickNumber);
}

}  // namespace pitboard::tone_clock
