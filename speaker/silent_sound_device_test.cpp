#include "speaker/silent_sound_device.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "speaker/speaker.hpp"
#include "speaker/tone_queue.hpp"

namespace pitboard {
namespace {

// Without sound the closing requests still take their time: request 5
// returns at the 99th tone tick, 98 ticks (168.2 ms) after the first, which
// comes 0 to 55 ms after the first request.
TEST(SilentSoundDevice, PlaysTheClosingRequestsWithTheirTiming) {
  using namespace std::chrono;
  Speaker speaker(std::make_unique<SilentSoundDevice>());
  const auto start = steady_clock::now();
  for (int request = 0; request < 5; ++request) speaker.tone(2000, 1.0f);
  const auto elapsed = duration_cast<microseconds>(steady_clock::now() - start).count();
  speaker.silence();
  speaker.awaitPlayedOut();
  EXPECT_GE(elapsed, 168200);
  EXPECT_LE(elapsed, 168200 + 54925 + 50000) << "a loaded machine may hold the run up a little";
}

// The queue, with the moment of each tick kept.
class TimedTicks final : public ToneSource {
 public:
  explicit TimedTicks(ToneQueue& queue) : queue_(queue) {}
  bool tick(bool systemClockTick) override {
    at.push_back(std::chrono::steady_clock::now());
    return queue_.tick(systemClockTick);
  }
  void awaitTheRun(std::chrono::nanoseconds longest) override { queue_.awaitTheRun(longest); }
  std::uint16_t soundingDivisor() override { return queue_.soundingDivisor(); }
  std::uint32_t ticksWithoutEffect() const override { return queue_.ticksWithoutEffect(); }

  std::vector<std::chrono::steady_clock::time_point> at;  // the clock's thread's own until it stops

 private:
  ToneQueue& queue_;
};

// Nobody hears the silent clock: it wakes for the ticks that may change what
// the run waits for (the system clock's, the tone's last two), and makes the
// others with them, not each on its own.
TEST(SilentSoundDevice, SleepsThroughTheTicksThatChangeNothing) {
  ToneQueue queue;
  queue.push({596, 200});  // 343 ms
  TimedTicks ticks(queue);
  SilentSoundDevice device;
  device.start(ticks);
  std::this_thread::sleep_for(std::chrono::milliseconds(450));
  device.finish();
  ASSERT_GE(ticks.at.size(), 200u) << "every tick is made";
  int wakes = 1;
  for (std::size_t i = 1; i < ticks.at.size(); ++i)
    wakes += ticks.at[i] - ticks.at[i - 1] > std::chrono::microseconds(500);
  // 450 ms hold 8 or 9 system clock ticks; one tick a wake would be 262.
  EXPECT_LE(wakes, 20);
}

}  // namespace
}  // namespace pitboard
