#include "console/sound_device.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "console/sample_renderer.hpp"
#include "platform/fake/recording_sample_output.hpp"

namespace pitboard {
namespace {

// A tone source that sounds one divisor and never makes room for the run.
class SteadyTone final : public ToneSource {
 public:
  explicit SteadyTone(std::uint16_t divisor) : divisor_(divisor) {}
  bool tick(bool) override {
    ticks.fetch_add(1);
    return false;
  }
  bool runHasActed() override { return true; }
  std::uint16_t soundingDivisor() override { return divisor_; }

  std::atomic<int> ticks{0};

 private:
  std::uint16_t divisor_;
};

TEST(SoundDevice, PlaysThroughTheOutputWhereItOpens) {
  RecordingSampleOutput::Record record;
  auto output = std::make_unique<RecordingSampleOutput>(record, true);
  RecordingSampleOutput& device = *output;
  SteadyTone tone(596);  // 2001.98 Hz, 23.98 samples a period at 48000 Hz
  auto sound = soundDeviceFor(std::move(output));
  sound->start(tone);
  device.pull(4800);
  // 100 ms of samples hold 58.3 tone ticks, the first where the PC's timer
  // stands now.
  EXPECT_GE(tone.ticks.load(), 58);
  EXPECT_LE(tone.ticks.load(), 59);
  int edges = 0;
  for (std::size_t i = 1; i < record.samples.size(); ++i) {
    ASSERT_EQ(std::abs(record.samples[i]), 8192) << i;
    edges += record.samples[i] != record.samples[i - 1];
  }
  EXPECT_NEAR(edges, 400, 1);  // two a period, 200.2 periods
  sound->finish();
  EXPECT_EQ(record.opens, 1);
  EXPECT_EQ(record.closes, 1);
}

TEST(SoundDevice, KeepsTheTimingSilentlyWhereTheOutputDoesNotOpen) {
  RecordingSampleOutput::Record record;
  for (const bool withOutput : {true, false}) {
    SteadyTone tone(596);
    auto sound = soundDeviceFor(withOutput ? std::make_unique<RecordingSampleOutput>(record, false) : nullptr);
    sound->start(tone);
    // The silent clock ticks on a thread of its own.
    while (tone.ticks.load() < 3) std::this_thread::yield();
    sound->finish();
  }
  EXPECT_EQ(record.opens, 1);
  EXPECT_EQ(record.closes, 0);
  EXPECT_TRUE(record.samples.empty());
}

}  // namespace
}  // namespace pitboard
