#pragma once
// The speaker's clock for tests: it stands still until the test moves it, or
// until something sleeps on it, which moves it on to the sleep's end at once.

#include <atomic>
#include <chrono>
#include <cstdint>

#include "speaker/tone_clock.hpp"

namespace pitboard {

class ManualClock final : public ToneClock {
 public:
  explicit ManualClock(Time start = Time{}) : now_(start.time_since_epoch().count()) {}

  Time now() const override { return Time(Time::duration(now_.load())); }
  void sleepUntil(std::unique_lock<std::mutex>&, std::condition_variable&, Time until,
                  const std::function<bool()>& woken) override {
    if (!woken()) moveTo(until);
  }

  void moveTo(Time moment) {
    if (moment > now()) now_.store(moment.time_since_epoch().count());
  }
  void advance(Time::duration by) { moveTo(now() + by); }

 private:
  std::atomic<Time::duration::rep> now_;
};

// A moment just before tone tick `number` of the PC's timer, counted from a
// tick of the system clock: a speaker made then counts that tick as its
// tick 0.
inline ToneClock::Time justBeforeToneTick(std::int64_t number) {
  return ToneClock::Time(std::chrono::nanoseconds(number * 102'400'000'000 / 59'659 - 1000));
}

// How long `ticks` tone ticks last, rounded up to the nanosecond.
inline std::chrono::nanoseconds toneTicks(std::int64_t ticks) {
  return std::chrono::nanoseconds((ticks * 102'400'000'000 + 59'658) / 59'659);
}

}  // namespace pitboard
