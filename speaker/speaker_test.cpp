#include "speaker/speaker.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "platform/fake/recording_sample_output.hpp"
#include "runctl/run_failure.hpp"
#include "speaker/fake/manual_clock.hpp"

namespace pitboard {
namespace {

constexpr std::uint16_t Divisor2000Hz = 596;   // 1193180 / 2000
constexpr std::int64_t ClosingToneTicks = 33;  // duration 1: 22 units, 1.5 ticks each
constexpr std::int64_t SystemTick = 32;        // tone ticks
constexpr std::size_t Buffer = 480;            // 10 ms at 48000 Hz

// A speaker on a test's clock, which moves on only where the speaker sleeps
// (to the sleep's end) or the test moves it. Tick 0 is the first tick of
// the PC's timer after the speaker's making.
class SpeakerTest : public ::testing::Test {
 protected:
  enum class Opens { AtOnce, WhenTold };

  // `firstNumber`: tick 0's number within the system clock's tick (0: tick
  // 0 is a system clock tick). Without an output the tones are silent.
  void build(bool withOutput = false, int firstNumber = 0, Opens opens = Opens::AtOnce,
             bool outputOpens = true, std::int64_t latency = 0) {
    speaker_.reset();
    clock_ = std::make_unique<ManualClock>(justBeforeToneTick(firstNumber));
    record_ = std::make_shared<RecordingSampleOutput::Record>();
    SpeakerOptions options;
    options.clock = clock_.get();
    options.whileWaiting = [this] {
      ++rounds_;
      if (duringWait_) duringWait_();
    };
    options.ringBell = [this] { rungAt_.push_back(speaker_->currentTick()); };
    options.openWith = [this, opens](std::function<void()> open) {
      if (opens == Opens::AtOnce)
        open();
      else
        pendingOpen_ = std::move(open);
    };
    speaker_ = std::make_unique<Speaker>(
        withOutput ? std::make_unique<RecordingSampleOutput>(record_, outputOpens, latency)
                   : nullptr,
        std::move(options));
  }
  void SetUp() override { build(); }

  // The five closing requests; the tick each one returned in.
  std::vector<std::int64_t> closingRequests() {
    std::vector<std::int64_t> returnedIn;
    for (int request = 0; request < 5; ++request) {
      speaker_->tone(2000, 1.0f);
      returnedIn.push_back(speaker_->currentTick());
    }
    return returnedIn;
  }
  void advanceTicks(std::int64_t ticks) { clock_->advance(toneTicks(ticks)); }

  std::vector<std::uint16_t> sounded() {
    std::vector<std::uint16_t> divisors;
    for (std::int64_t tick = 0; tick <= speaker_->currentTick(); ++tick)
      divisors.push_back(speaker_->soundedIn(tick));
    return divisors;
  }
  // The ticks on which something sounded, all of them `divisor`, from
  // `firstTick` on with no gap.
  ::testing::AssertionResult oneUnbrokenTone(std::uint16_t divisor, std::int64_t firstTick,
                                             std::int64_t ticks) {
    const std::vector<std::uint16_t> divisors = sounded();
    for (std::size_t tick = 0; tick < divisors.size(); ++tick) {
      const bool inTone = static_cast<std::int64_t>(tick) >= firstTick &&
                          static_cast<std::int64_t>(tick) < firstTick + ticks;
      if (divisors[tick] != (inTone ? divisor : 0))
        return ::testing::AssertionFailure() << "tick " << tick << " sounded " << divisors[tick];
    }
    if (static_cast<std::int64_t>(divisors.size()) < firstTick + ticks)
      return ::testing::AssertionFailure() << "the clock stands before the tone's end";
    return ::testing::AssertionSuccess();
  }
  // How many silent samples the output took before the first sounding one.
  std::size_t silentBeforeTheTone() const {
    const auto& samples = record_->samples;
    return static_cast<std::size_t>(
        std::find_if(samples.begin(), samples.end(), [](std::int16_t s) { return s != 0; }) -
        samples.begin());
  }
  std::int64_t samplesSounding() const {
    std::int64_t count = 0;
    for (const std::int16_t sample : record_->samples) count += sample != 0;
    return count;
  }

  std::unique_ptr<ManualClock> clock_;
  std::shared_ptr<RecordingSampleOutput::Record> record_;
  std::function<void()> pendingOpen_;
  std::function<void()> duringWait_;
  int rounds_ = 0;
  std::vector<std::int64_t> rungAt_;
  std::unique_ptr<Speaker> speaker_;
};

TEST_F(SpeakerTest, TheFiveClosingRequestsSoundAsOneToneOfThreeLengths) {
  // 1 and 2 are queued before the first tick; 3, 4 and 5 each go ahead in
  // the last tick of the sounding tone (1, 2, then 3).
  EXPECT_EQ(closingRequests(), (std::vector<std::int64_t>{-1, -1, 32, 65, 98}));
  EXPECT_GT(rounds_, 0) << "the break check runs while the requests wait";
  speaker_->silence();
  advanceTicks(5 * ClosingToneTicks);  // tones 4 and 5 would sound now
  EXPECT_TRUE(oneUnbrokenTone(Divisor2000Hz, 0, 3 * ClosingToneTicks));
}

TEST_F(SpeakerTest, ToneLengthAndPitch) {
  struct Case {
    int frequency;
    float duration;
    std::uint16_t divisor;
    std::int64_t ticks;  // n = duration * 22 to the nearest, ties to even; n + n / 2, at most 65535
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
    advanceTicks(c.ticks + 40);
    EXPECT_TRUE(oneUnbrokenTone(c.divisor, 0, c.ticks)) << c.frequency << " Hz, " << c.duration;
  }
}

TEST_F(SpeakerTest, ADurationTooShortForOneUnitQueuesNothing) {
  build(true);
  speaker_->tone(2000, 0.02f);  // 0.44 units
  advanceTicks(40);
  EXPECT_TRUE(oneUnbrokenTone(Divisor2000Hz, 0, 0));
  EXPECT_EQ(record_->plays, 0) << "the output is played only once a tone is queued";
}

TEST_F(SpeakerTest, AnIdleSpeakerStartsAtTheNextSystemClockTick) {
  build(false, 12);  // the system clock ticks on tick 20, 52, 84...
  speaker_->tone(2000, 1.0f);
  advanceTicks(60);
  EXPECT_TRUE(oneUnbrokenTone(Divisor2000Hz, 20, ClosingToneTicks));

  // The queue ran dry at tick 53; the system clock ticks next on 84.
  speaker_->tone(1000, 1.0f);
  advanceTicks(40);
  EXPECT_EQ(speaker_->soundedIn(83), 0);
  EXPECT_EQ(speaker_->soundedIn(84), 1193);
}

TEST_F(SpeakerTest, SilencingStopsTheSoundAfterTheCurrentTick) {
  struct Case {
    const char* what;
    std::function<void(Speaker&)> silence;
  };
  for (const Case& c : {Case{"silence", [](Speaker& s) { s.silence(); }},
                        Case{"a duration of 0", [](Speaker& s) { s.tone(0, 0.0f); }}}) {
    SCOPED_TRACE(c.what);
    build();
    speaker_->tone(2000, 1.0f);
    speaker_->tone(2000, 1.0f);
    advanceTicks(10);  // ticks 0 to 9 have begun
    c.silence(*speaker_);
    advanceTicks(100);
    EXPECT_TRUE(oneUnbrokenTone(Divisor2000Hz, 0, 10));
  }
}

TEST_F(SpeakerTest, ATonePlaysAfterASilence) {
  // The silence drops the tone before it, not the one after.
  speaker_->tone(2000, 1.0f);
  speaker_->tone(2000, 0.0f);
  speaker_->tone(1000, 1.0f);
  advanceTicks(40);
  EXPECT_TRUE(oneUnbrokenTone(1193, 0, ClosingToneTicks));
}

TEST_F(SpeakerTest, IllegalArgumentsAreFailure5) {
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
    build(true);
    try {
      speaker_->tone(c.frequency, c.duration);
      ADD_FAILURE() << "no failure for " << c.frequency << " Hz, " << c.duration;
    } catch (const RunFailure& failure) {
      EXPECT_EQ(failure.number(), failure::IllegalFunctionCall)
          << c.frequency << " Hz, " << c.duration;
    }
    EXPECT_EQ(record_->plays, 0) << "nothing queued for " << c.frequency << " Hz, " << c.duration;
  }
}

TEST_F(SpeakerTest, TheFrequencyIsCheckedAfterTheWaitForRoom) {
  speaker_->tone(2000, 1.0f);
  speaker_->tone(2000, 1.0f);
  EXPECT_THROW(speaker_->tone(20000000, 1.0f), RunFailure);
  EXPECT_EQ(speaker_->currentTick(), 32);
  advanceTicks(100);
  EXPECT_TRUE(oneUnbrokenTone(Divisor2000Hz, 0, 2 * ClosingToneTicks))
      << "nothing queued by the failed request";
}

TEST_F(SpeakerTest, WhatRunsWhileWaitingCanEndTheWait) {
  duringWait_ = [this] {
    if (rounds_ == 2) raiseFailure(failure::IllegalFunctionCall);
  };
  speaker_->tone(2000, 1.0f);
  speaker_->tone(2000, 1.0f);
  EXPECT_THROW(speaker_->tone(2000, 1.0f), RunFailure);
  EXPECT_EQ(rounds_, 2);
  duringWait_ = nullptr;
  // The request that was ended waits no more: the next one goes ahead at
  // the next room.
  speaker_->tone(1000, 1.0f);
  EXPECT_EQ(speaker_->currentTick(), 32);
  advanceTicks(100);
  EXPECT_EQ(speaker_->soundedIn(66), 1193);
}

// The terminal's bell stands in for tones that nobody hears: rung once, as
// the first tone starts, where no output plays; never where one does, also
// where the output's thread asks for its first buffer before the start of
// its playing has returned, and finds the tone starting.
TEST_F(SpeakerTest, TheBellRingsOnceAsTheFirstToneStartsWhereNoOutputPlays) {
  struct Case {
    const char* what;
    bool withOutput;
    std::size_t pulledAtOnce;
  };
  for (const Case& c : {Case{"no output", false, 0}, Case{"an output that plays", true, 0},
                        Case{"an output pulled as it starts", true, Buffer}}) {
    SCOPED_TRACE(c.what);
    rungAt_.clear();
    build(c.withOutput, 27);  // the first tone starts on tick 5
    record_->pullOnPlay = c.pulledAtOnce;
    speaker_->tone(2000, 1.0f);
    speaker_->tone(2000, 1.0f);
    EXPECT_TRUE(rungAt_.empty()) << "queued, not yet sounding";
    for (int request = 3; request <= 5; ++request) speaker_->tone(2000, 1.0f);
    speaker_->silence();
    speaker_->awaitPlayedOut();
    if (c.withOutput) {
      EXPECT_TRUE(rungAt_.empty());
    } else {
      ASSERT_EQ(rungAt_.size(), 1u);
      EXPECT_EQ(rungAt_[0], 5) << "rung as the first tone starts";
    }
  }
}

// The output plays the ticks the clock has passed, the first buffers from
// the ticks already decided, the rest as their time comes.
TEST_F(SpeakerTest, TheOutputPlaysTheDecidedTicksAsASquareWave) {
  build(true);
  speaker_->tone(2000, 1.0f);
  speaker_->tone(2000, 1.0f);
  EXPECT_EQ(record_->plays, 1);
  clock_->advance(std::chrono::milliseconds(100));
  const auto pulledAt = clock_->now();
  record_->pull(4800);  // 100 ms, all of it decided, from tick 0 on
  EXPECT_EQ(clock_->now(), pulledAt) << "a buffer of what has passed waits for nothing";
  record_->pull(4800);  // waits for its ticks' time
  EXPECT_GE(clock_->now() - pulledAt, std::chrono::microseconds(99'900));
  // 66 tone ticks of 2048 / 1193180 s at 48000 Hz: 5437.6 samples.
  EXPECT_EQ(samplesSounding(), 5438);
  const auto& samples = record_->samples;
  int edges = 0;
  const std::size_t first = silentBeforeTheTone();
  EXPECT_LE(first, 1u) << "the first buffer begins where the output was started";
  for (std::size_t i = first + 1; i < first + 5438; ++i) {
    ASSERT_EQ(std::abs(samples[i]), 8192) << i;
    edges += samples[i] != samples[i - 1];
  }
  EXPECT_NEAR(edges, 452, 1);  // two a period, 226.8 periods in 5438 samples
}

// While the first tone waits for its tick of the system clock (up to 55 ms),
// the output is fed nothing: its first buffers hold what it keeps ahead of
// the clock, then the tone. A tone held for the output's opening starts in
// the tick after it, and the first buffer waits for that tick alone.
TEST_F(SpeakerTest, TheOutputIsFedNoSilenceWhileTheFirstToneWaitsForItsTick) {
  constexpr std::int64_t Held = 2 * Buffer;
  struct Case {
    int firstNumber;
    std::int64_t opensInTick;  // -1: at once
  };
  for (const Case& c : {Case{0, -1}, Case{10, -1}, Case{31, -1}, Case{0, 10}, Case{5, 30}}) {
    SCOPED_TRACE(testing::Message() << c.firstNumber << ", opens in " << c.opensInTick);
    build(true, c.firstNumber, c.opensInTick < 0 ? Opens::AtOnce : Opens::WhenTold, true, Held);
    speaker_->tone(2000, 1.0f);
    if (c.opensInTick >= 0) {
      advanceTicks(c.opensInTick);
      speaker_->soundedIn(0);  // the ticks so far decided: the tone is held
      pendingOpen_();
      speaker_->tone(2000, 1.0f);  // the output starts playing
    }
    for (int pulls = 0; pulls < 20 && samplesSounding() == 0; ++pulls) record_->pull(Buffer);
    EXPECT_NEAR(static_cast<std::int64_t>(silentBeforeTheTone()), Held, 1);
  }
}

// The first tone waits for an output still opening: it starts as soon as
// the output is open, for at most one tick of the system clock; after that
// it keeps its time silently, with the bell, and an output that opens later
// plays the rest.
TEST_F(SpeakerTest, TheFirstToneWaitsATickAtMostForTheOutputsOpening) {
  struct Case {
    const char* what;
    std::int64_t opensInTick;  // -1: never while the tones sound
    bool bell;
  };
  for (const Case& c :
       {Case{"opens before the first tick", -1, false}, Case{"opens 10 ticks late", 10, false},
        Case{"opens too late", 40, true}, Case{"never opens", 1000, true}}) {
    SCOPED_TRACE(c.what);
    rungAt_.clear();
    build(true, 0, Opens::WhenTold);
    std::int64_t openedIn = -1;
    const auto openAt = [&](std::int64_t tick) {
      if (pendingOpen_ && speaker_->currentTick() >= tick) {
        openedIn = speaker_->currentTick();
        pendingOpen_();
        pendingOpen_ = nullptr;
      }
    };
    duringWait_ = [&] { openAt(c.opensInTick); };
    openAt(c.opensInTick);
    const std::vector<std::int64_t> returnedIn = closingRequests();
    // In the next tick after the opening, where that comes within a tick of
    // the system clock.
    const std::int64_t toneStarts = c.bell ? SystemTick : std::max<std::int64_t>(0, openedIn + 1);
    EXPECT_EQ(returnedIn[2], toneStarts + 32) << "the requests keep the tone's time";
    speaker_->silence();
    advanceTicks(10);
    EXPECT_TRUE(oneUnbrokenTone(Divisor2000Hz, toneStarts, 3 * ClosingToneTicks));
    EXPECT_EQ(rungAt_, c.bell ? std::vector<std::int64_t>{toneStarts} : std::vector<std::int64_t>{})
        << "rung as the tone starts silently";
    EXPECT_EQ(record_->plays, openedIn == -1 && c.opensInTick != -1 ? 0 : 1);
    record_->pull(24000);
    if (record_->plays > 0) {
      // The whole tone (99 ticks), or what is left of it.
      if (c.bell) {
        EXPECT_GT(samplesSounding(), 0);
      } else {
        EXPECT_EQ(samplesSounding(), 8157);
      }
    }
  }
}

// A held tone starts in the tick after the opening, off the system clock's
// ticks; the room it makes there is acted on in that tick, by the run
// itself where the output has not asked for samples yet.
TEST_F(SpeakerTest, RoomMadeAsAHeldToneStartsIsActedOnInItsTick) {
  build(true, 0, Opens::WhenTold);
  std::int64_t openedIn = -1;
  duringWait_ = [&] {
    if (pendingOpen_ && speaker_->currentTick() >= 5) {
      openedIn = speaker_->currentTick();
      std::exchange(pendingOpen_, nullptr)();
    }
  };
  for (int request = 0; request < 3; ++request) speaker_->tone(1000, 0.05f);  // a tone tick each
  ASSERT_GT(openedIn, 0);
  EXPECT_NE(speaker_->soundedIn(openedIn + 1), 0);
  EXPECT_EQ(speaker_->currentTick(), openedIn + 1) << "the third request returned late";
}

// A silence ends a hold for the opening with the tone it held: the next
// tone waits for a tick of the system clock again.
TEST_F(SpeakerTest, AToneAfterASilenceDuringTheHoldStartsOnASystemClockTick) {
  build(true, 0, Opens::WhenTold, false);
  speaker_->tone(2000, 1.0f);  // held from tick 0
  advanceTicks(3);
  speaker_->silence();
  std::exchange(pendingOpen_, nullptr)();  // the opening fails
  advanceTicks(10);
  speaker_->tone(2000, 1.0f);
  advanceTicks(80);
  EXPECT_TRUE(oneUnbrokenTone(Divisor2000Hz, SystemTick, ClosingToneTicks));
}

TEST_F(SpeakerTest, AnOutputThatRefusesLeavesTheTonesTheirTime) {
  build(true, 0, Opens::AtOnce, false);
  EXPECT_EQ(closingRequests(), (std::vector<std::int64_t>{-1, -1, 32, 65, 98}));
  EXPECT_EQ(record_->opens, 1);
  EXPECT_EQ(record_->plays, 0);
  EXPECT_EQ(rungAt_.size(), 1u);
}

// A request whose room the output's ticks found first (the run woke late)
// still goes ahead: the tone is heard unbroken.
TEST_F(SpeakerTest, RoomFoundByTheOutputLetsTheRequestGoAhead) {
  build(true);
  duringWait_ = [this] {
    clock_->advance(std::chrono::milliseconds(20));
    record_->pull(2 * Buffer);
  };
  closingRequests();
  speaker_->silence();
  record_->pull(24000);
  EXPECT_EQ(samplesSounding(), 8157);
  const auto& samples = record_->samples;
  const std::size_t first = silentBeforeTheTone();
  for (std::size_t i = first; i < first + 8157; ++i) ASSERT_NE(samples[i], 0) << i;
}

// The end waits until the last sound has been handed to the output and the
// output has played what it still holds; no longer than LongestPlayOut
// where the output takes nothing, and not at all once a stop is asked.
TEST_F(SpeakerTest, TheEndWaitsForTheLastSoundToBeHeard) {
  constexpr std::int64_t Held = 960;  // 20 ms
  struct Case {
    const char* what;
    bool pulls;
    bool stop;
  };
  for (const Case& c : {Case{"an output that plays", true, false},
                        Case{"an output that stalled", false, false}, Case{"a stop", true, true}}) {
    SCOPED_TRACE(c.what);
    build(true, 0, Opens::AtOnce, true, Held);
    closingRequests();
    speaker_->silence();
    // The output, where it plays: past the sound's end, then one buffer
    // more, by the start of which it has taken the one before.
    std::int64_t takenAfterTheSound = 0;
    if (c.pulls) {
      while (record_->samples.empty() || record_->samples.back() != 0 || samplesSounding() == 0)
        record_->pull(Buffer);
      const auto lastSounding = std::find_if(record_->samples.rbegin(), record_->samples.rend(),
                                             [](std::int16_t s) { return s != 0; });
      takenAfterTheSound = std::distance(record_->samples.rbegin(), lastSounding);
      record_->pull(Buffer);
    }
    const auto endBegins = clock_->now();
    speaker_->awaitPlayedOut([&] { return c.stop; });
    EXPECT_EQ(record_->stops, 1);
    EXPECT_EQ(samplesSounding(), c.pulls ? 8157 : 0);
    const std::chrono::nanoseconds waited =
        c.stop    ? std::chrono::nanoseconds(0)
        : c.pulls ? std::chrono::nanoseconds((Held - takenAfterTheSound) * 1'000'000'000 / 48000)
                  : std::chrono::nanoseconds(Speaker::LongestPlayOut);
    EXPECT_EQ(clock_->now() - endBegins, waited);
  }
}

TEST_F(SpeakerTest, TheEndOfARunWithoutTonesLeavesTheOutputAlone) {
  build(true);
  speaker_->silence();
  const auto endBegins = clock_->now();
  speaker_->awaitPlayedOut();
  EXPECT_EQ(clock_->now(), endBegins);
  EXPECT_EQ(record_->plays, 0);
  EXPECT_EQ(record_->stops, 0);
}

}  // namespace
}  // namespace pitboard
