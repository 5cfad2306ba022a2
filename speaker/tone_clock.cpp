#include "speaker/tone_clock.hpp"

namespace pitboard {

namespace tone_clock {

namespace {

constexpr std::int64_t MicrosecondsPerSecond = 1'000'000;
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

}  // namespace tone_clock

namespace {

// A tone tick is 2048 / 1193180 s: 102400000000 / 59659 ns, and at 48000 Hz
// 4915200 / 59659 samples. The nanoseconds' products are taken in two parts
// (scaledDown), since a run held for days (the pause key over a weekend)
// would take them past 64 bits.
constexpr std::int64_t TickNumerator = 59659;
constexpr std::int64_t NanosecondsPerTickTimesNumerator = 102'400'000'000;
constexpr std::int64_t SamplesPerTickTimesNumerator = 4'915'200;
constexpr std::int64_t NanosecondsPerSample = 1'000'000'000 / 48'000;  // and a third

// value * by / over, rounded down, for a value of 0 or more: the whole
// `over`s and the rest scaled apart, so that no product passes 64 bits
// while `by` * `over` does not.
std::int64_t scaledDown(std::int64_t value, std::int64_t by, std::int64_t over) {
  return value / over * by + value % over * by / over;
}

std::int64_t floorDivision(std::int64_t value, std::int64_t by) {
  return value >= 0 ? value / by : -((-value + by - 1) / by);
}

class MonotonicClock final : public ToneClock {
 public:
  Time now() const override { return std::chrono::steady_clock::now(); }
  void sleepUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, Time until,
                  const std::function<bool()>& woken) override {
    wake.wait_until(lock, until, woken);
  }
};

}  // namespace

ToneClock& monotonicClock() {
  static MonotonicClock clock;
  return clock;
}

ToneTicks::ToneTicks(ToneClock::Time start) {
  const tone_clock::Position position = tone_clock::positionAt(start);
  zero_ = start + position.untilNextTick;
  firstNumber_ = position.nextTickNumber;
}

std::int64_t ToneTicks::tickAt(ToneClock::Time moment) const {
  const std::int64_t since = (moment - zero_).count();
  if (since < 0) return -1;
  // The last tick whose time, rounded down to the nanosecond, is not after:
  // the last k with k * D < (since + 1) * N.
  const std::int64_t next = since + 1;
  const std::int64_t whole = scaledDown(next, TickNumerator, NanosecondsPerTickTimesNumerator);
  const bool onATick =
      next % NanosecondsPerTickTimesNumerator * TickNumerator % NanosecondsPerTickTimesNumerator ==
      0;
  return onATick ? whole - 1 : whole;
}

ToneClock::Time ToneTicks::timeOf(std::int64_t tick) const {
  const std::int64_t nanoseconds =
      tick >= 0 ? scaledDown(tick, NanosecondsPerTickTimesNumerator, TickNumerator)
                : tick * NanosecondsPerTickTimesNumerator / TickNumerator;
  return zero_ + std::chrono::nanoseconds(nanoseconds);
}

std::int64_t ToneTicks::tickOfSample(std::int64_t sample) {
  return floorDivision(sample * TickNumerator, SamplesPerTickTimesNumerator);
}

std::int64_t ToneTicks::firstSampleOf(std::int64_t tick) {
  return -floorDivision(-tick * SamplesPerTickTimesNumerator, TickNumerator);
}

std::int64_t ToneTicks::sampleAt(ToneClock::Time moment) const {
  return floorDivision((moment - zero_).count() * 3, NanosecondsPerSample * 3 + 1);
}

ToneClock::Time ToneTicks::timeOfSample(std::int64_t sample) const {
  return zero_ + std::chrono::nanoseconds(sample * (NanosecondsPerSample * 3 + 1) / 3);
}

}  // namespace pitboard
