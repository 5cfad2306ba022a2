#include "speaker/speaker.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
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
constexpr std::int64_t ThreeLengths = 8157;    // samples: 99 tone ticks at 48000 Hz
constexpr std::int64_t TicksPerRound = 15;     // the run's rounds of waiting: 25 ms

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

  // The device from now on: it plays in real time on the test's clock from
  // `ableFrom` on (a device woken from idle starts late), what it was fed,
  // and asks for samples while it holds fewer than `held`.
  void deviceHeardFrom(ToneClock::Time ableFrom, std::int64_t held = 2 * Buffer) {
    held_ = held;
    ableFrom_ = ableFrom;
    firstKnownAt_.reset();
    record_->heard = [this]() -> std::optional<std::int64_t> {
      if (clock_->now() < ableFrom_ || record_->samples.empty()) return std::nullopt;
      if (!firstKnownAt_) firstKnownAt_ = clock_->now();
      return devicePlayed();
    };
  }
  std::int64_t devicePlayed() const {
    if (clock_->now() < ableFrom_) return 0;
    const std::int64_t played = (clock_->now() - ableFrom_).count() * 48 / 1'000'000;
    return std::min(played, static_cast<std::int64_t>(record_->samples.size()));
  }
  // Pulls what the device asks for at this moment; a pull that waits for
  // its samples' time ends the moment.
  void playDevice() {
    const auto now = clock_->now();
    for (int pulls = 0; pulls < 100 && clock_->now() == now; ++pulls) {
      if (static_cast<std::int64_t>(record_->samples.size()) >= devicePlayed() + held_) return;
      record_->pull(Buffer);
    }
  }
  // The device left to play for `ms` after the requests.
  void playDeviceFor(int ms) {
    for (int step = 0; step < ms; ++step) {
      playDevice();
      clock_->advance(std::chrono::milliseconds(1));
    }
  }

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
  std::int64_t held_ = 0;
  ToneClock::Time ableFrom_;
  std::optional<ToneClock::Time> firstKnownAt_;  // when the speaker first found it heard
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
// the first tone starts, where no output plays; never where one is heard,
// also where the output's thread asks for its first buffer before the start
// of its playing has returned.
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
    deviceHeardFrom(clock_->now());
    duringWait_ = [this] { playDevice(); };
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

// Until the output is heard it is fed silence as fast as it takes it; from
// then on the ticks already decided, as they pass, so that each is heard
// what the output held behind its time.
TEST_F(SpeakerTest, TheOutputPlaysTheDecidedTicksAsASquareWaveOnceHeard) {
  build(true);
  deviceHeardFrom(clock_->now() + std::chrono::milliseconds(100));
  speaker_->tone(2000, 1.0f);
  speaker_->tone(2000, 1.0f);
  EXPECT_EQ(record_->plays, 1);
  const auto fedAt = clock_->now();
  record_->pull(4800);
  EXPECT_EQ(clock_->now(), fedAt) << "fed silence at once";
  clock_->advance(std::chrono::milliseconds(110));
  const auto heardAt = clock_->now();
  record_->pull(4800);  // from the clock's sample on: waits for its ticks' time
  EXPECT_GE(clock_->now() - heardAt, std::chrono::microseconds(99'900));
  // The tone starts in the tick after the output is heard, and is fed after
  // the silence the output held: it is heard that much behind its time.
  const ToneTicks ticks(justBeforeToneTick(0));
  const std::int64_t toneStarts = ticks.tickAt(heardAt) + 1;
  EXPECT_EQ(static_cast<std::int64_t>(silentBeforeTheTone()),
            4800 + ToneTicks::firstSampleOf(toneStarts) - ticks.sampleAt(heardAt));
  const auto& samples = record_->samples;
  int edges = 0;
  const std::size_t first = silentBeforeTheTone();
  const auto sounding = static_cast<std::size_t>(samplesSounding());
  EXPECT_EQ(first + sounding, samples.size()) << "sounding to the last sample";
  for (std::size_t i = first + 1; i < samples.size(); ++i) {
    ASSERT_EQ(std::abs(samples[i]), 8192) << i;
    edges += samples[i] != samples[i - 1];
  }
  // Two a period of 596 * 48000 / 1193180 samples.
  EXPECT_NEAR(edges, static_cast<double>(sounding) * 2 * 1193180 / (596 * 48000), 1);
}

// The first tone waits for the output to be heard: a device woken from idle
// takes what it holds and plays it late. Heard before the system clock's
// tick, the tone starts on it; later, in the tick after the speaker finds it
// heard, the requests keeping the tone's time from there and the three
// lengths heard whole; not heard within the start bound, the tone starts
// silently there, with the bell. The run's waits go on in rounds meanwhile,
// so that a break or a stop is seen at once.
TEST_F(SpeakerTest, AnOutputHeardLateDelaysTheToneWithinTheStartBound) {
  constexpr std::int64_t Bound = ToneTimeline::StartBound;
  struct Case {
    int firstNumber;
    std::int64_t heardInTick;
  };
  for (const Case& c : {Case{12, 5}, Case{0, 0}, Case{0, 10}, Case{0, 600}, Case{0, 1100},
                        Case{0, Bound}, Case{0, Bound + 500}}) {
    SCOPED_TRACE(testing::Message() << "system tick at " << c.firstNumber << ", heard in tick "
                                    << c.heardInTick);
    rungAt_.clear();
    firstKnownAt_.reset();
    build(true, c.firstNumber);
    deviceHeardFrom(justBeforeToneTick(c.firstNumber + c.heardInTick) + std::chrono::microseconds(2),
                    10 * Buffer);
    std::vector<std::pair<ToneClock::Time, ToneClock::Time>> rounds;  // begun, ended
    duringWait_ = [&] {
      const auto begun = clock_->now();
      playDevice();
      rounds.emplace_back(begun, clock_->now());
    };
    const std::vector<std::int64_t> returnedIn = closingRequests();
    speaker_->silence();
    playDeviceFor(400);
    speaker_->awaitPlayedOut();

    const std::int64_t systemTick = c.firstNumber == 0 ? 0 : SystemTick - c.firstNumber;
    if (c.heardInTick < Bound) {
      ASSERT_TRUE(firstKnownAt_.has_value());
      ToneTicks ticks(justBeforeToneTick(c.firstNumber));
      const std::int64_t toneStarts = std::max(systemTick, ticks.tickAt(*firstKnownAt_) + 1);
      EXPECT_LE(toneStarts - c.heardInTick, TicksPerRound + 1) << "found heard within a round";
      EXPECT_EQ(returnedIn[2], toneStarts + 32) << "the requests keep the tone's time";
      EXPECT_TRUE(oneUnbrokenTone(Divisor2000Hz, toneStarts, 3 * ClosingToneTicks));
      EXPECT_EQ(samplesSounding(), ThreeLengths) << "heard whole";
      EXPECT_TRUE(rungAt_.empty());
    } else {
      EXPECT_EQ(returnedIn[2], Bound + 32) << "started silently at the bound";
      EXPECT_TRUE(oneUnbrokenTone(Divisor2000Hz, Bound, 3 * ClosingToneTicks));
      EXPECT_EQ(samplesSounding(), 0) << "nothing of it played late";
      EXPECT_EQ(rungAt_, std::vector<std::int64_t>{Bound});
    }
    for (std::size_t i = 1; i < rounds.size(); ++i)
      ASSERT_LE(rounds[i].first - rounds[i - 1].second, std::chrono::milliseconds(25)) << "round " << i;
  }
}

// The first tone waits a few ticks at most for an output still opening
// (a sound server that never answers costs the run no more): opened in
// time, it is heard; opened later, it is not played, and the tones keep
// their time silently, with the bell.
TEST_F(SpeakerTest, TheFirstToneWaitsAFewTicksAtMostForTheOutputsOpening) {
  constexpr std::int64_t Hold = ToneTimeline::OpeningHold;
  struct Case {
    const char* what;
    std::int64_t opensInTick;  // -1: before the first request
    bool heard;
  };
  for (const Case& c : {Case{"opens before the first request", -1, true},
                        Case{"opens in the hold", 0, true},
                        Case{"opens after the hold", Hold + 1, false},
                        Case{"never opens", 1000, false}}) {
    SCOPED_TRACE(c.what);
    rungAt_.clear();
    build(true, 0, Opens::WhenTold);
    deviceHeardFrom(clock_->now());
    const auto openAt = [&](std::int64_t tick) {
      if (pendingOpen_ && speaker_->currentTick() >= tick) std::exchange(pendingOpen_, nullptr)();
    };
    duringWait_ = [&] {
      openAt(c.opensInTick);
      playDevice();
    };
    openAt(c.opensInTick);
    const std::vector<std::int64_t> returnedIn = closingRequests();
    speaker_->silence();
    playDeviceFor(400);
    speaker_->awaitPlayedOut();
    if (c.heard) {
      EXPECT_EQ(samplesSounding(), ThreeLengths);
      EXPECT_TRUE(rungAt_.empty());
    } else {
      EXPECT_EQ(returnedIn[2], Hold + 32) << "started silently after the hold";
      EXPECT_EQ(record_->plays, 0) << "an output opened late is not played";
      EXPECT_EQ(rungAt_, std::vector<std::int64_t>{Hold});
    }
  }
}

// A tone held for the output starts in the tick after it is heard, off the
// system clock's ticks; the room it makes there is acted on in that tick,
// by the run itself where the output has not asked for samples since.
TEST_F(SpeakerTest, RoomMadeAsAHeldToneStartsIsActedOnInItsTick) {
  build(true);
  deviceHeardFrom(justBeforeToneTick(5));
  // Fed what it holds, then asked for one sample at a time until heard: the
  // output's thread that found it heard does not decide the tick after.
  duringWait_ = [this] {
    if (!firstKnownAt_) record_->pull(record_->samples.size() < 2 * Buffer ? Buffer : 1);
  };
  for (int request = 0; request < 3; ++request) speaker_->tone(1000, 0.05f);  // a tone tick each
  ASSERT_TRUE(firstKnownAt_.has_value());
  const std::int64_t heardIn = ToneTicks(justBeforeToneTick(0)).tickAt(*firstKnownAt_);
  EXPECT_NE(speaker_->soundedIn(heardIn + 1), 0);
  EXPECT_EQ(speaker_->currentTick(), heardIn + 1) << "the third request returned late";
}

// A silence ends a hold for the output with the tone it held: the next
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
  deviceHeardFrom(clock_->now());
  duringWait_ = [this] {
    clock_->advance(std::chrono::milliseconds(20));
    record_->pull(2 * Buffer);
  };
  closingRequests();
  speaker_->silence();
  record_->pull(24000);
  EXPECT_EQ(samplesSounding(), ThreeLengths);
  const auto& samples = record_->samples;
  const std::size_t first = silentBeforeTheTone();
  for (std::size_t i = first; i < first + ThreeLengths; ++i) ASSERT_NE(samples[i], 0) << i;
}

// The end waits until the output has played the last sound, by its own
// count; no longer than LongestPlayOut where the output takes nothing, and
// not at all once a stop is asked or where the output is not yet heard.
TEST_F(SpeakerTest, TheEndWaitsForTheLastSoundToBeHeard) {
  struct Case {
    const char* what;
    bool pulls;
    bool stop;
  };
  for (const Case& c : {Case{"an output that plays", true, false},
                        Case{"an output that stalled", false, false}, Case{"a stop", true, true}}) {
    SCOPED_TRACE(c.what);
    build(true);
    deviceHeardFrom(clock_->now());
    duringWait_ = [this] { playDevice(); };
    closingRequests();
    speaker_->silence();
    // The device, where it plays: until it has been fed past the sound.
    while (c.pulls && (samplesSounding() < ThreeLengths || record_->samples.back() != 0)) {
      playDevice();
      clock_->advance(std::chrono::milliseconds(1));
    }
    const auto lastSounding = std::find_if(record_->samples.rbegin(), record_->samples.rend(),
                                           [](std::int16_t s) { return s != 0; });
    const auto soundEnd =
        static_cast<std::int64_t>(std::distance(lastSounding, record_->samples.rend()));
    const std::int64_t toHear = soundEnd - record_->heard().value_or(0);
    if (c.pulls) {
      EXPECT_GT(toHear, 0) << "the last sound fed, not yet heard";
    }
    const auto endBegins = clock_->now();
    speaker_->awaitPlayedOut([&] { return c.stop; });
    EXPECT_EQ(record_->stops, 1);
    const std::chrono::nanoseconds waited =
        c.stop    ? std::chrono::nanoseconds(0)
        : c.pulls ? std::chrono::nanoseconds((toHear * 1'000'000'000 + 47'999) / 48000)
                  : std::chrono::nanoseconds(Speaker::LongestPlayOut);
    EXPECT_NEAR((clock_->now() - endBegins).count(), waited.count(), 21'000) << "within a sample";
    if (c.pulls && !c.stop) {
      EXPECT_GE(record_->heard().value_or(0), soundEnd);
    }
  }
}

TEST_F(SpeakerTest, TheEndDoesNotWaitForAnOutputNotYetHeard) {
  build(true);
  speaker_->tone(2000, 1.0f);
  record_->pull(Buffer);  // fed, and the device has not played it
  const auto endBegins = clock_->now();
  speaker_->awaitPlayedOut();
  EXPECT_EQ(clock_->now(), endBegins);
  EXPECT_EQ(record_->stops, 1);
  EXPECT_EQ(samplesSounding(), 0);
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
