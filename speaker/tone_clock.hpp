#pragma once
// The PC's timer, as the sound devices reproduce it: a 1193180 Hz input
// clock divided by 2048 for the tone timer and by 65536 for the 18.2 Hz
// system clock, so the system clock ticks on every 32nd tone tick.

#include <chrono>
#include <cstdint>

namespace pitboard::tone_clock {

inline constexpr std::int64_t InputHz = 1193180;
inline constexpr std::int64_t ToneTickDivisor = 2048;
inline constexpr std::int64_t SystemTickDivisor = 65536;
inline constexpr std::int64_t ToneTicksPerSystemTick = SystemTickDivisor / ToneTickDivisor;

// Where the tone timer stands at a moment of the monotonic clock. The
// system clock runs whether or not anything plays, so a speaker started at
// a random moment waits 0 to 55 ms for its next tick, as on the PC; the
// monotonic clock's own count serves as the time since the PC started.
struct Position {
  std::chrono::nanoseconds untilNextTick;  // 0 when a tick falls on the moment
  int nextTickNumber;                      // 0 to 31 within the system tick; 0 is a system tick
};
Position positionAt(std::chrono::steady_clock::time_point moment);

// The tone ticks on a clock that counts `unitsPerSecond` units (samples,
// nanoseconds): exactly unitsPerSecond * 2048 / 1193180 units apart, the
// fraction carried from tick to tick so that they never drift.
class TickSchedule {
 public:
  TickSchedule(std::int64_t unitsPerSecond, std::int64_t firstTickAt, int firstTickNumber);

  std::int64_t nextTickAt() const { return next_; }
  bool nextIsSystemTick() const { return number_ == 0; }
  void advance();

 private:
  std::int64_t wholeUnitsPerTick_;
  std::int64_t fractionPerTick_;  // in 1/InputHz of a unit
  std::int64_t fraction_ = 0;
  std::int64_t next_;
  int number_;  // of the next tick, within its system tick
};

// The schedule of a clock counting `unitsPerSecond` that reads 0 at `start`.
TickSchedule scheduleFrom(std::chrono::steady_clock::time_point start, std::int64_t unitsPerSecond);

}  // namespace pitboard::tone_clock
