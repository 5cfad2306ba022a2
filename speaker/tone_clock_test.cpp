#include "speaker/tone_clock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace pitboard::tone_clock {
namespace {

TEST(ToneTickSchedule, TicksFallOnTheExactSampleWithoutDrift) {
  // One tone tick is 48000 * 2048 / 1193180 = 82.39 samples; 1193180 ticks
  // are 2048 s, exactly 98304000 samples.
  constexpr std::int64_t Rate = 48000;
  TickSchedule schedule(Rate, 7, 0);
  for (std::int64_t tick = 0; tick < InputHz; ++tick) {
    const std::int64_t exact = 7 + tick * Rate * ToneTickDivisor / InputHz;
    ASSERT_EQ(schedule.nextTickAt(), exact) << "tick " << tick;
    ASSERT_EQ(schedule.nextIsSystemTick(), tick % ToneTicksPerSystemTick == 0) << "tick " << tick;
    schedule.advance();
  }
  EXPECT_EQ(schedule.nextTickAt(), 7 + 2048 * Rate);
}

TEST(ToneClockPosition, FollowsTheMonotonicClock) {
  using std::chrono::microseconds;
  const auto at = [](std::int64_t us) {
    return std::chrono::steady_clock::time_point(microseconds(us));
  };

  const Position onASystemTick = positionAt(at(0));
  EXPECT_EQ(onASystemTick.untilNextTick.count(), 0);
  EXPECT_EQ(onASystemTick.nextTickNumber, 0);

  // A tone tick is 1716.42 us long.
  const Position justAfter = positionAt(at(1));
  EXPECT_EQ(justAfter.nextTickNumber, 1);
  EXPECT_NEAR(static_cast<double>(justAfter.untilNextTick.count()), 1715420.0, 1000.0);

  // 65536 s later the clock stands where it stood.
  const Position aCycleLater = positionAt(at(65536LL * 1000000 + 1));
  EXPECT_EQ(aCycleLater.nextTickNumber, 1);
  EXPECT_EQ(aCycleLater.untilNextTick, justAfter.untilNextTick);

  // 31 ticks after a system tick, the next tick is one again.
  const Position beforeTheNext = positionAt(at(31 * 1716420 / 1000 + 1));
  EXPECT_EQ(beforeTheNext.nextTickNumber, 0);
}

}  // namespace
}  // namespace pitboard::tone_clock
