#include "speaker/tone_clock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace pitboard {
using namespace tone_clock;

namespace {

TEST(ToneTicks, TicksFallOnTheExactSampleAndMomentWithoutDrift) {
  // One tone tick is 48000 * 2048 / 1193180 = 82.39 samples; 1193180 ticks
  // are 2048 s, exactly 98304000 samples.
  const ToneTicks ticks(std::chrono::steady_clock::time_point{});
  for (std::int64_t tick = 0; tick < InputHz; tick += 7) {
    const std::int64_t first = (tick * 48000 * ToneTickDivisor + InputHz - 1) / InputHz;
    ASSERT_EQ(ToneTicks::firstSampleOf(tick), first) << "tick " << tick;
    ASSERT_EQ(ToneTicks::tickOfSample(first), tick) << "tick " << tick;
    ASSERT_EQ(ToneTicks::tickOfSample(first - 1), tick - 1) << "tick " << tick;
    const auto at = ticks.timeOf(tick);
    ASSERT_EQ(ticks.tickAt(at), tick) << "tick " << tick;
    ASSERT_EQ(ticks.tickAt(at - std::chrono::nanoseconds(1)), tick - 1) << "tick " << tick;
    ASSERT_EQ(ticks.isSystemTick(tick), tick % ToneTicksPerSystemTick == 0) << "tick " << tick;
  }
  EXPECT_EQ(ToneTicks::firstSampleOf(InputHz), 2048 * 48000);
  EXPECT_EQ(ticks.timeOf(InputHz).time_since_epoch(), std::chrono::seconds(2048));
  EXPECT_EQ(ticks.sampleAt(ticks.timeOfSample(-5)), -5);
  EXPECT_EQ(ticks.sampleAt(std::chrono::steady_clock::time_point{} + std::chrono::seconds(3)),
            3 * 48000);
}

// A run held for days (the pause key over a weekend) still finds its ticks:
// 3000 * 1193180 ticks are 6,144,000 s, some 71 hours.
TEST(ToneTicks, HoldTheirTimeDaysAfterTheStart) {
  const ToneTicks ticks(std::chrono::steady_clock::time_point{});
  const std::int64_t later = std::int64_t{3000} * InputHz;
  EXPECT_EQ(ticks.timeOf(later).time_since_epoch(), std::chrono::seconds(3000 * 2048));
  for (std::int64_t tick = later - 20; tick < later + 20; ++tick) {
    const auto at = ticks.timeOf(tick);
    ASSERT_EQ(ticks.tickAt(at), tick) << "tick " << tick;
    ASSERT_EQ(ticks.tickAt(at - std::chrono::nanoseconds(1)), tick - 1) << "tick " << tick;
  }
  const auto week = std::chrono::steady_clock::time_point{} + std::chrono::hours(24 * 7);
  EXPECT_EQ(ticks.tickAt(week), std::int64_t{7 * 24 * 3600} * InputHz / ToneTickDivisor);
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
}  // namespace pitboard
