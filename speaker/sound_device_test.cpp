#include "speaker/sound_device.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

#include "platform/fake/recording_sample_output.hpp"
#include "speaker/tone_clock.hpp"
#include "speaker/tone_queue.hpp"

namespace pitboard {
namespace {

// A tone source that sounds one divisor until told to be silent, and never
// makes room for the run.
class SteadyTone final : public ToneSource {
 public:
  explicit SteadyTone(std::uint16_t divisor) : divisor_(divisor) {}
  bool tick(bool) override {
    ticks.fetch_add(1);
    return false;
  }
  void awaitTheRun(std::chrono::nanoseconds) override {}
  std::uint16_t soundingDivisor() override { return divisor_.load(); }
  void silence() { divisor_.store(0); }

  std::atomic<int> ticks{0};

 private:
  std::atomic<std::uint16_t> divisor_;
};

constexpr std::uint16_t Divisor2002Hz = 596;  // 23.98 samples a period at 48000 Hz

// Sleeps until just after a tick of the 18.2 Hz system clock, so that the
// device has nearly 55 ms before the first tick of what starts now.
void justAfterASystemTick() {
  using namespace std::chrono;
  const tone_clock::Position position = tone_clock::positionAt(steady_clock::now());
  const auto toneTick =
      nanoseconds(1'000'000'000LL * tone_clock::ToneTickDivisor / tone_clock::InputHz);
  const int ticksAfterNext =
      (static_cast<int>(tone_clock::ToneTicksPerSystemTick) - position.nextTickNumber) %
      static_cast<int>(tone_clock::ToneTicksPerSystemTick);
  std::this_thread::sleep_for(position.untilNextTick + toneTick * ticksAfterNext + milliseconds(1));
}

// An output whose open waits for the test, and the device over it.
struct HeldOpen {
  explicit HeldOpen(bool opens, std::int64_t latency = 0) {
    auto made = std::make_unique<RecordingSampleOutput>(record, opens, latency,
                                                        letOpen.get_future().share());
    output = made.get();
    device = soundDeviceFor(std::move(made));
  }

  std::shared_ptr<RecordingSampleOutput::Record> record =
      std::make_shared<RecordingSampleOutput::Record>();
  std::promise<void> letOpen;
  RecordingSampleOutput* output = nullptr;
  std::unique_ptr<SoundDevice> device;
};

void awaitPlaying(const RecordingSampleOutput::Record& record) {
  while (record.plays.load() == 0) std::this_thread::yield();
}

// The output's side while the device finishes: a buffer asked for every
// 200 us, until the output is stopped.
std::thread pullUntilStopped(HeldOpen& held, std::size_t buffer) {
  return std::thread([&held, buffer] {
    while (held.record->stops.load() == 0) {
      held.output->pull(buffer);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
}

TEST(SoundDevice, PlaysThroughTheOutputOpenBeforeTheFirstTick) {
  HeldOpen held(true);
  SteadyTone tone(Divisor2002Hz);
  justAfterASystemTick();
  held.device->start(tone);
  held.letOpen.set_value();
  awaitPlaying(*held.record);
  EXPECT_TRUE(held.device->audible());

  // The first buffer stands for the moment it is asked for: the ticks since
  // the start are made at once.
  held.output->pull(256);
  const int ticksBefore = tone.ticks.load();
  EXPECT_GE(ticksBefore, 1);
  held.output->pull(4800);
  // 100 ms of samples hold 58.3 tone ticks.
  EXPECT_GE(tone.ticks.load() - ticksBefore, 58);
  EXPECT_LE(tone.ticks.load() - ticksBefore, 59);
  const auto& samples = held.record->samples;
  int edges = 0;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    ASSERT_EQ(std::abs(samples[i]), 8192) << i;
    edges += samples[i] != samples[i - 1];
  }
  EXPECT_NEAR(edges, 421, 1);  // two a period, 210.9 periods in 5056 samples
  tone.silence();
  std::thread device = pullUntilStopped(held, 256);
  held.device->finish();
  device.join();
  EXPECT_EQ(held.record->opens.load(), 1);
  EXPECT_EQ(held.record->plays.load(), 1);
  EXPECT_EQ(held.record->stops.load(), 1);
}

// The end waits for the last sound to be handed over, and then for as long
// as the samples the output says it still holds take to play.
TEST(SoundDevice, FinishesOnceTheLastSoundAndTheOutputsLatencyHaveBeenHandedOver) {
  constexpr std::int64_t Latency = 1000;
  constexpr std::size_t Buffer = 256;
  HeldOpen held(true, Latency);
  SteadyTone tone(Divisor2002Hz);
  justAfterASystemTick();
  held.device->start(tone);
  held.letOpen.set_value();
  awaitPlaying(*held.record);
  held.output->pull(10 * Buffer);
  tone.silence();
  std::thread device = pullUntilStopped(held, Buffer);
  held.device->finish();
  device.join();

  const auto& samples = held.record->samples;
  std::size_t soundEnd = 0;
  for (std::size_t i = 0; i < samples.size(); ++i)
    if (samples[i] != 0) soundEnd = i + 1;
  EXPECT_EQ(soundEnd, 10 * Buffer) << "the silence takes effect at the next buffer";
  // The output is stopped only once a buffer has begun after the last sound
  // and the latency had been handed over. (How soon after is for the
  // benchmarks and the recorded end-to-end checks.)
  const auto handedOverAfterSound = static_cast<std::int64_t>(samples.size() - soundEnd);
  EXPECT_GE(handedOverAfterSound, Latency + static_cast<std::int64_t>(Buffer));
}

// A device that stops asking once the last sound is handed over (stalled,
// or holding enough) still plays what it holds: the end waits for it in
// real time, and no longer than the longest play-out.
TEST(SoundDevice, WaitsForWhatTheOutputHoldsEvenWhereItAsksForNothingMore) {
  constexpr std::int64_t HeldSamples = SampleOutput::SamplesPerSecond / 10;  // 100 ms
  constexpr std::size_t Buffer = 256;
  HeldOpen held(true, HeldSamples);
  SteadyTone tone(Divisor2002Hz);
  justAfterASystemTick();
  held.device->start(tone);
  held.letOpen.set_value();
  awaitPlaying(*held.record);
  held.output->pull(4 * Buffer);
  tone.silence();
  std::thread device([&held] {
    // The device's next buffer, begun once the end waits for one: the last
    // one it asks for. (One asked for before the end waits would leave the
    // end waiting for another, up to the longest play-out.)
    while (held.record->abandons.load() == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    held.output->pull(Buffer);
  });
  held.device->finish();
  const auto ended = std::chrono::steady_clock::now();
  device.join();
  const auto waited = ended - held.record->lastPull.load();
  EXPECT_EQ(held.record->samples.size(), 5 * Buffer);
  // What it still held after that buffer: 100 ms less the 5.3 ms of it,
  // counted from the buffer.
  EXPECT_GE(waited, std::chrono::microseconds((HeldSamples - std::int64_t{Buffer}) * 1'000'000 /
                                              SampleOutput::SamplesPerSecond));
  // Not the longest play-out (250 ms from the end's start, 200 ms after the
  // buffer), which is for a device whose count cannot be trusted.
  EXPECT_LT(waited, std::chrono::milliseconds(180));
  EXPECT_EQ(held.record->stops.load(), 1);
}

// A device that stops asking for samples while it plays (a sound server that
// stopped answering) would hold the run for ever, its ticks being in the
// samples: the tones go on silently instead, and the device is stopped so
// that it ticks no more, whenever it wakes.
TEST(SoundDevice, TheToneGoesOnSilentlyWhereThePlayingOutputStalls) {
  HeldOpen held(true);
  ToneQueue queue;
  queue.push({Divisor2002Hz, 33});
  queue.push({Divisor2002Hz, 33});
  justAfterASystemTick();
  held.device->start(queue);
  held.letOpen.set_value();
  awaitPlaying(*held.record);
  held.output->pull(256);  // then nothing more: the device has stalled
  ASSERT_FALSE(queue.hasRoom());
  queue.startWaiting();
  const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!queue.hasRoom() && std::chrono::steady_clock::now() < giveUpAt)
    held.device->awaitTicks(queue, std::chrono::milliseconds(10));
  queue.stopWaiting();
  EXPECT_TRUE(queue.hasRoom()) << "the run waited for a stalled device's ticks";
  EXPECT_FALSE(held.device->audible());
  EXPECT_EQ(held.record->stops.load(), 1);
  const std::size_t madeBefore = held.record->samples.size();
  held.output->pull(256);
  EXPECT_EQ(held.record->samples.size(), madeBefore) << "the stopped output was asked for samples";
  queue.silence();
  held.device->finish();
}

// A device that asks for its first buffer only after the system clock's
// tick (a sound server slow to start) hears the whole tone, late.
TEST(SoundDevice, AFirstBufferAskedForLateShortensNoTone) {
  HeldOpen held(true);
  ToneQueue queue;
  queue.push({Divisor2002Hz, 33});
  justAfterASystemTick();
  held.device->start(queue);
  held.letOpen.set_value();
  awaitPlaying(*held.record);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));  // past the tick, due within 55 ms
  held.output->pull(SampleOutput::SamplesPerSecond / 5);
  const auto& samples = held.record->samples;
  const auto sounding =
      std::count_if(samples.begin(), samples.end(), [](std::int16_t s) { return s != 0; });
  // 33 tone ticks of 2048 / 1193180 s at 48000 Hz: 2718.8 samples.
  EXPECT_NEAR(static_cast<double>(sounding), 2718.8, 1.0);
  EXPECT_NE(samples.front(), 0) << "the tone starts at the first sample, its tick having passed";
  queue.silence();
  std::thread device = pullUntilStopped(held, 256);
  held.device->finish();
  device.join();
}

TEST(SoundDevice, KeepsTheTimingSilentlyWhereTheOutputIsNotOpenByTheFirstTick) {
  enum class OpenReturns { BeforeTheTick, AfterTheTick, Never };
  struct Case {
    const char* what;
    bool output;
    bool opens;
    OpenReturns returns;
  };
  for (const Case& c :
       {Case{"no output", false, false, OpenReturns::Never},
        Case{"an output that refuses", true, false, OpenReturns::BeforeTheTick},
        Case{"an output that opens only after the first tick", true, true,
             OpenReturns::AfterTheTick},
        Case{"an output that never answers while the run lasts", true, true, OpenReturns::Never}}) {
    SCOPED_TRACE(c.what);
    auto record = std::make_shared<RecordingSampleOutput::Record>();
    std::promise<void> letOpen;
    std::unique_ptr<SoundDevice> device =
        soundDeviceFor(c.output ? std::make_unique<RecordingSampleOutput>(
                                      record, c.opens, 0, letOpen.get_future().share())
                                : nullptr);
    SteadyTone tone(Divisor2002Hz);
    justAfterASystemTick();
    device->start(tone);
    if (c.returns == OpenReturns::BeforeTheTick) letOpen.set_value();
    // The silent clock ticks on a thread of its own; the system clock's tick
    // comes within 55 ms, and three tone ticks 5 ms after it.
    while (tone.ticks.load() < 40) std::this_thread::yield();
    EXPECT_FALSE(device->audible());
    if (c.returns == OpenReturns::AfterTheTick) letOpen.set_value();
    device->finish();
    EXPECT_EQ(record->plays.load(), 0) << "an output open too late is left unused";
    EXPECT_EQ(record->stops.load(), 0);
    EXPECT_TRUE(record->samples.empty());
  }
}

}  // namespace
}  // namespace pitboard
