#pragma once
// The PC's timer: a 1193180 Hz input clock divided by 2048 for the tone timer
// and by 65536 for the 18.2 Hz system clock, so the system clock ticks on
// every 32nd tone tick; and the clock the speaker reads it from.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace pitboard {

namespace tone_clock {

inline constexpr std::int64_t InputHz = 1193180;
inline constexpr std::int64_t ToneTickDivisor = 2048;
inline constexpr std::int64_t ToneTicksPerSystemTick = 65536 / ToneTickDivisor;

// Where the tone timer stands at a moment of the monotonic clock. The system
// clock runs whether or not anything plays, so a speaker started at a random
// moment waits 0 to 55 ms for its next tick, as on the PC; the monotonic
// clock's own count serves as the time since the PC started.
struct Position {
  std::chrono::nanoseconds untilNextTick;  // 0 when a tick falls on the moment
  int nextTickNumber;                      // 0 to 31 within the system tick; 0 is a system tick
};
Position positionAt(std::chrono::steady_clock::time_point moment);

}  // namespace tone_clock

// The clock the speaker's tones keep: the system's monotonic clock in a run,
// a test's own in tests.
class ToneClock {
 public:
  using Time = std::chrono::steady_clock::time_point;

  virtual ~ToneClock() = default;
  virtual Time now() const = 0;
  // With `lock` held: returns at `until`, or sooner once `woken()` holds
  // after `wake` was notified. A test's clock moves on to `until` at once
  // unless `woken()` holds already.
  virtual void sleepUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                          Time until, const std::function<bool()>& woken) = 0;
};

ToneClock& monotonicClock();

// The tone ticks from a moment on, counted from 0, and the samples of a
// 48000 Hz output counted from tick 0: exact integer arithmetic, no drift.
class ToneTicks {
 public:
  // Tick 0 is the first tick at or after `start`.
  explicit ToneTicks(ToneClock::Time start);

  bool isSystemTick(std::int64_t tick) const {
    return (firstNumber_ + tick) % tone_clock::ToneTicksPerSystemTick == 0;
  }
  // The last tick begun by `moment`; -1 before tick 0.
  std::int64_t tickAt(ToneClock::Time moment) const;
  ToneClock::Time timeOf(std::int64_t tick) const;

  static std::int64_t tickOfSample(std::int64_t sample);
  static std::int64_t firstSampleOf(std::int64_t tick);
  // The sample that sounds at `moment`; negative before tick 0.
  std::int64_t sampleAt(ToneClock::Time moment) const;
  ToneClock::Time timeOfSample(std::int64_t sample) const;

 private:
  ToneClock::Time zero_;
  std::int64_t firstNumber_;
};

}  // namespace pitboard
