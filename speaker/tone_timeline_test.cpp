#include "speaker/tone_timeline.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "speaker/fake/manual_clock.hpp"

namespace pitboard {
namespace {

constexpr QueuedTone Closing{596, 33};

// The tick from which `timeline` sounds, deciding up to `last`.
std::optional<std::int64_t> firstSounding(ToneTimeline& timeline, std::int64_t last) {
  timeline.advanceTo(last);
  for (std::int64_t tick = 0; tick <= last; ++tick)
    if (timeline.soundedIn(tick) != 0) return tick;
  return std::nullopt;
}

// The first tone starts on a system clock tick where the output is heard or
// absent; it waits a few ticks for one still opening, up to the start bound
// for one open and not yet heard, and starts in the tick after the output is
// heard during the wait. Where it started without the output, the bell is
// due, and the output is given up.
TEST(ToneTimeline, TheFirstToneWaitsForTheOutputAsItStands) {
  constexpr std::int64_t Hold = ToneTimeline::OpeningHold;
  constexpr std::int64_t Bound = ToneTimeline::StartBound;
  struct Case {
    OutputState output;
    std::optional<std::int64_t> heardAfterTick;  // the output heard once this tick is decided
    std::int64_t starts;
    bool bell;
  };
  const Case cases[] = {
      {OutputState::Playing, std::nullopt, 20, false},
      {OutputState::Absent, std::nullopt, 20, true},
      {OutputState::Opening, std::nullopt, 20 + Hold, true},
      {OutputState::Starting, std::nullopt, Bound, true},
      {OutputState::Starting, 10, 20, false},  // heard before the system clock's tick
      {OutputState::Starting, 300, 301, false},
      {OutputState::Starting, Bound - 2, Bound - 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.output) << ", heard after "
                                    << c.heardAfterTick.value_or(-1));
    ToneTimeline timeline(ToneTicks(justBeforeToneTick(12)), c.output);  // system ticks 20, 52...
    timeline.push(Closing);
    if (c.heardAfterTick) {
      timeline.advanceTo(*c.heardAfterTick);
      timeline.setOutput(OutputState::Playing);
    }
    EXPECT_EQ(firstSounding(timeline, Bound + 40), c.starts);
    EXPECT_EQ(timeline.takeBell(), c.bell);
    EXPECT_FALSE(timeline.takeBell()) << "once";
    EXPECT_EQ(timeline.output(), c.bell ? OutputState::Absent : OutputState::Playing);
  }
}

// The tick that makes room for a waiting request is the last decided until
// the request acts, or the output plays on.
TEST(ToneTimeline, RoomForAWaitingRequestHoldsTheTicks) {
  ToneTimeline timeline(ToneTicks(justBeforeToneTick(0)), OutputState::Playing);
  timeline.push(Closing);
  timeline.push(Closing);
  timeline.awaitRoom();
  EXPECT_EQ(timeline.nextWakeTick(40), 32) << "tone 1's last tick makes room";
  EXPECT_EQ(timeline.nextWakeTick(20), 20) << "no further than the horizon";
  timeline.advanceTo(100);
  EXPECT_EQ(timeline.request(), RequestState::RoomHeld);
  EXPECT_EQ(timeline.nextTick(), 33);
  timeline.playOn();
  timeline.advanceTo(100);
  EXPECT_EQ(timeline.nextTick(), 101);
  EXPECT_EQ(timeline.lastSoundEnd(), 66);
  timeline.close();
  timeline.advanceTo(200);
  EXPECT_EQ(timeline.nextTick(), 101) << "nothing decided after the end";
}

}  // namespace
}  // namespace pitboard
