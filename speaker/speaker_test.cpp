#include "speaker/speaker.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <system_error>
#include <vector>

#include "runctl/run_failure.hpp"
#include "speaker/fake/virtual_sound_device.hpp"
#include "speaker/tone_queue.hpp"

namespace pitboard {
namespace {

constexpr std::uint16_t Divisor2000Hz = 596;  // 1193180 / 2000
constexpr int ClosingToneTicks = 33;          // duration 1: 22 units, 1.5 ticks each

// A speaker on a virtual clock that moves on one tone tick for every round
// of a wait for room, as the real tone timer would meanwhile.
class SpeakerOnVirtualClock : public ::testing::Test {
 protected:
  void build(int firstSystemTick = 1) {
    auto device = std::make_unique<VirtualSoundDevice>(firstSystemTick);
    clock_ = device.get();
    speaker_ = std::make_unique<Speaker>(std::move(device), [this] {
      ++waitRounds_;
      clock_->advance();
    });
  }
  void SetUp() override { build(); }

  // The ticks on which something sounded, and whether it was one divisor
  // throughout with no gap.
  int ticksSounded() const {
    const auto& sounded = clock_->sounded();
    return static_cast<int>(
        std::count_if(sounded.begin(), sounded.end(), [](auto d) { return d != 0; }));
  }
  bool oneUnbrokenTone(std::uint16_t divisor, int firstTick) const {
    const auto& sounded = clock_->sounded();
    const auto first = sounded.begin() + (firstTick - 1);
    if (std::any_of(sounded.begin(), first, [](auto d) { return d != 0; })) return false;
    const auto end = std::find(first, sounded.end(), 0);
    return std::all_of(first, end, [&](auto d) { return d == divisor; }) &&
           std::all_of(end, sounded.end(), [](auto d) { return d == 0; });
  }

  VirtualSoundDevice* clock_ = nullptr;
  std::unique_ptr<Speaker> speaker_;
  int waitRounds_ = 0;
};

TEST_F(SpeakerOnVirtualClock, TheFiveClosingRequestsSoundAsOneToneOfThreeLengths) {
  struct Request {
    int returnsAfterTick;
    int roundsOfWaiting;
  };
  // 1 and 2 are queued before the first tick; 3, 4 and 5 each wait for the
  // last tick of the sounding tone (1, 2, then 3).
  const std::vector<Request> expected = {{0, 0}, {0, 0}, {33, 33}, {66, 33}, {99, 33}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const int roundsBefore = waitRounds_;
    speaker_->tone(2000, 1.0f);
    EXPECT_EQ(clock_->ticksElapsed(), expected[i].returnsAfterTick) << "request " << i + 1;
    EXPECT_EQ(waitRounds_ - roundsBefore, expected[i].roundsOfWaiting) << "request " << i + 1;
  }
  EXPECT_EQ(clock_->ticksMakingRoom(), (std::vector<int>{33, 66, 99}))
      << "the device is told when the run goes ahead";
  speaker_->silence();
  EXPECT_EQ(clock_->soundingNow(), 0) << "the speaker goes off at once";

  clock_->advance(5 * ClosingToneTicks);  // tones 4 and 5 would sound now
  EXPECT_EQ(ticksSounded(), 3 * ClosingToneTicks);
  EXPECT_TRUE(oneUnbrokenTone(Divisor2000Hz, 1));
}

TEST_F(SpeakerOnVirtualClock, OpensTheDeviceAtTheFirstRequest) {
  EXPECT_EQ(clock_->starts(), 0);
  speaker_->tone(2000, 1.0f);
  speaker_->tone(2000, 1.0f);
  EXPECT_EQ(clock_->starts(), 1);
}

TEST_F(SpeakerOnVirtualClock, ToneLengthAndPitch) {
  struct Case {
    int frequency;
    float duration;
    std::uint16_t divisor;
    int ticks;  // n = duration * 22 to the nearest, ties to even; n + n / 2, at most 65535
  };
  const std::vector<Case> cases = {
      {2000, 1.0f, 596, 33},        {37, 1.0f, 32248, 33},
      {32767, 1.0f, 36, 33},        {1000, 0.25f, 1193, 9},  // 5.5 -> 6
      {1000, 0.75f, 1193, 24},                               // 16.5 -> 16
      {1000, 2.5f, 1193, 82},       {1000, 0.05f, 1193, 1},
      {1000, 2000.0f, 1193, 65535}, {1000, 65535.49f, 1193, 65535},
  };
  for (const Case& c : cases) {
    build();
    speaker_->tone(c.frequency, c.duration);
    clock_->advance(c.ticks + 40);
    EXPECT_EQ(ticksSounded(), c.ticks) << c.frequency << " Hz, " << c.duration;
    EXPECT_TRUE(oneUnbrokenTone(c.divisor, 1)) << c.frequency << " Hz, " << c.duration;
  }
}

TEST_F(SpeakerOnVirtualClock, ADurationTooShortForOneUnitQueuesNothing) {
  speaker_->tone(2000, 0.02f);  // 0.44 units
  EXPECT_EQ(clock_->starts(), 0);
}

TEST_F(SpeakerOnVirtualClock, AnIdleSpeakerStartsAtTheNextSystemClockTick) {
  build(20);
  speaker_->tone(2000, 1.0f);
  clock_->advance(60);
  EXPECT_TRUE(oneUnbrokenTone(Divisor2000Hz, 20));
  EXPECT_EQ(ticksSounded(), ClosingToneTicks);

  // The queue ran dry at tick 53; the system clock ticks next on 84.
  speaker_->tone(1000, 1.0f);
  clock_->advance(40);
  EXPECT_EQ(clock_->sounded()[82], 0);
  EXPECT_EQ(clock_->sounded()[83], 1193);
}

TEST_F(SpeakerOnVirtualClock, SilenceDuringPlayStopsAtOnce) {
  speaker_->tone(2000, 1.0f);
  speaker_->tone(2000, 1.0f);
  clock_->advance(10);
  ASSERT_EQ(clock_->soundingNow(), Divisor2000Hz);
  speaker_->silence();
  EXPECT_EQ(clock_->soundingNow(), 0);
  clock_->advance(100);
  EXPECT_EQ(ticksSounded(), 10);
}

TEST_F(SpeakerOnVirtualClock, ADurationOfZeroSilences) {
  speaker_->tone(2000, 1.0f);
  clock_->advance(10);
  speaker_->tone(0, 0.0f);  // the frequency is not looked at
  EXPECT_EQ(clock_->soundingNow(), 0);
  clock_->advance(100);
  EXPECT_EQ(ticksSounded(), 10);
}

TEST_F(SpeakerOnVirtualClock, ATonePlaysAfterASilence) {
  // The silence has not reached the tone timer when the next tone is
  // queued: it drops the tone before it, not the one after.
  speaker_->tone(2000, 1.0f);
  speaker_->tone(2000, 0.0f);
  speaker_->tone(1000, 1.0f);
  clock_->advance(40);
  EXPECT_TRUE(oneUnbrokenTone(1193, 1));
  EXPECT_EQ(ticksSounded(), ClosingToneTicks);
}

TEST_F(SpeakerOnVirtualClock, IllegalArgumentsAreFailure5) {
  const float infinity = std::numeric_limits<float>::infinity();
  const float notANumber = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    int frequency;
    float duration;
  };
  const std::vector<Case> cases = {
      {2000, -1.0f},    {2000, -0.001f}, {2000, 65535.5f},  // rounds to 65536
      {2000, 65536.0f}, {2000, 1e30f},   {2000, infinity}, {2000, notANumber},
      {36, 1.0f},       {32768, 1.0f},   {0, 1.0f},        {-2000, 1.0f},
  };
  for (const Case& c : cases) {
    build();
    try {
      speaker_->tone(c.frequency, c.duration);
      ADD_FAILURE() << "no failure for " << c.frequency << " Hz, " << c.duration;
    } catch (const RunFailure& failure) {
      EXPECT_EQ(failure.number(), failure::IllegalFunctionCall)
          << c.frequency << " Hz, " << c.duration;
    }
    EXPECT_EQ(clock_->starts(), 0) << "nothing queued for " << c.frequency << " Hz, " << c.duration;
  }
}

TEST_F(SpeakerOnVirtualClock, TheFrequencyIsCheckedAfterTheWaitForRoom) {
  speaker_->tone(2000, 1.0f);
  speaker_->tone(2000, 1.0f);
  EXPECT_THROW(speaker_->tone(20000000, 1.0f), RunFailure);
  EXPECT_EQ(waitRounds_, 33);
  clock_->advance(100);
  EXPECT_EQ(ticksSounded(), 2 * ClosingToneTicks) << "nothing queued by the failed request";
}

TEST(Speaker, WhatRunsWhileWaitingCanEndTheWait) {
  auto device = std::make_unique<VirtualSoundDevice>();
  VirtualSoundDevice& clock = *device;
  int rounds = 0;
  Speaker speaker(std::move(device), [&] {
    if (++rounds == 5) raiseFailure(failure::IllegalFunctionCall);
    clock.advance();
  });
  speaker.tone(2000, 1.0f);
  speaker.tone(2000, 1.0f);
  EXPECT_THROW(speaker.tone(2000, 1.0f), RunFailure);
  EXPECT_EQ(rounds, 5);
}

// A device whose clock needs a thread that the system does not give.
class DeviceWithoutThread final : public SoundDevice {
 public:
  void start(ToneSource&) override {
    ++starts;
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  }
  void awaitTicks(ToneQueue&, std::chrono::nanoseconds) override {}
  bool audible() const override { return false; }
  void finish() override {}
  int starts = 0;
};

// The run goes on: each tone's time passes on the run's own thread (where
// the break check runs), and the device is not asked again.
TEST(Speaker, WithoutADeviceTheTonesTimePassesOnTheRunsThread) {
  auto device = std::make_unique<DeviceWithoutThread>();
  DeviceWithoutThread& failing = *device;
  int rounds = 0;
  Speaker speaker(std::move(device), [&] { ++rounds; });
  speaker.tone(2000, 1.0f);
  EXPECT_EQ(rounds, 0) << "the first tone waits for nothing";
  speaker.tone(2000, 1.0f);
  EXPECT_GT(rounds, 0) << "the second tone waits for the first one's time";
  EXPECT_EQ(failing.starts, 1);

  int stopAt = 0;
  Speaker stopped(std::make_unique<DeviceWithoutThread>(), [&] {
    if (++stopAt == 3) raiseFailure(failure::IllegalFunctionCall);
  });
  stopped.tone(2000, 1.0f);
  EXPECT_THROW(stopped.tone(2000, 1.0f), RunFailure) << "the break check still ends the wait";
  speaker.awaitPlayedOut();
}

TEST_F(SpeakerOnVirtualClock, TheEndOfTheRunSilencesAndFinishesTheDevice) {
  speaker_->tone(2000, 1.0f);
  clock_->advance(3);
  speaker_->awaitPlayedOut();
  EXPECT_EQ(clock_->soundingNow(), 0);
  EXPECT_EQ(clock_->finishes(), 1);
}

TEST_F(SpeakerOnVirtualClock, TheEndOfARunWithoutTonesLeavesTheDeviceAlone) {
  speaker_->silence();
  speaker_->awaitPlayedOut();
  EXPECT_EQ(clock_->starts(), 0);
  EXPECT_EQ(clock_->finishes(), 0);
}

// A device that makes its samples ahead of time holds them after a tick that
// made room, until the run has queued its tone and taken its next step.
TEST(ToneQueue, TellsWhenTheRunHasActedOnRoom) {
  ToneQueue queue;
  queue.push({596, 3});
  queue.push({596, 3});
  queue.startWaiting();  // a third request
  EXPECT_FALSE(queue.tick(true));
  EXPECT_FALSE(queue.tick(false));
  ASSERT_TRUE(queue.tick(false)) << "the sounding tone is in its last tick";
  EXPECT_FALSE(queue.runHasActed());
  queue.stopWaiting();
  queue.push({596, 3});
  EXPECT_FALSE(queue.runHasActed()) << "queued, but not yet gone on";
  queue.silence();
  EXPECT_TRUE(queue.runHasActed());
  EXPECT_EQ(queue.soundingDivisor(), 0);
  EXPECT_EQ(queue.waitingTones(), 0u);
  EXPECT_EQ(queue.ticksLeft(), 0u);
}

TEST(ToneQueue, RoomMadeWhileNoRequestWaitsNeedsNoHold) {
  ToneQueue queue;
  queue.push({596, 3});
  queue.push({596, 3});
  for (int tick = 0; tick < 10; ++tick) EXPECT_FALSE(queue.tick(tick == 0));
}

}  // namespace
}  // namespace pitboard

namespace pitboard {
namespace {

// The terminal's bell stands in for tones that nobody hears: rung once, as
// the first tone starts at the system clock's tick, where the device plays
// silently; never where the tones are heard.
TEST(SpeakerBell, RingsOnceAsTheFirstToneStartsWhereTheDeviceIsSilent) {
  constexpr int FirstSystemTick = 5;
  for (const bool audible : {false, true}) {
    SCOPED_TRACE(audible ? "a device that is heard" : "a device that plays silently");
    auto device = std::make_unique<VirtualSoundDevice>(FirstSystemTick);
    VirtualSoundDevice& clock = *device;
    if (!audible) clock.playSilently();
    std::vector<int> rungAtTick;
    Speaker speaker(
        std::move(device), [&clock] { clock.advance(); },
        [&] { rungAtTick.push_back(clock.ticksElapsed()); });
    speaker.tone(2000, 1.0f);
    speaker.tone(2000, 1.0f);
    EXPECT_TRUE(rungAtTick.empty()) << "queued, not yet sounding";
    for (int request = 3; request <= 5; ++request) speaker.tone(2000, 1.0f);
    speaker.silence();
    speaker.awaitPlayedOut();
    EXPECT_EQ(rungAtTick, audible ? std::vector<int>{} : std::vector<int>{FirstSystemTick});
  }
}

}  // namespace
}  // namespace pitboard
