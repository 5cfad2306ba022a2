#include "console/silent_sound_device.hpp"

#include <chrono>

#include "console/time_to_act.hpp"
#include "console/tone_clock.hpp"

namespace pitboard {

namespace {
constexpr std::int64_t NanosecondsPerSecond = 1'000'000'000;
}

SilentSoundDevice::~SilentSoundDevice() { finish(); }

void SilentSoundDevice::start(ToneSource& source) {
  if (player_.joinable()) return;
  player_ = std::thread([this, &source] { play(source); });
}

void SilentSoundDevice::finish() {
  stopping_.store(true, std::memory_order_release);
  if (player_.joinable()) player_.join();
}

void SilentSoundDevice::play(ToneSource& source) {
  using std::chrono::nanoseconds;
  const auto origin = std::chrono::steady_clock::now();
  tone_clock::TickSchedule schedule = tone_clock::scheduleFrom(origin, NanosecondsPerSecond);
  while (!stopping_.load(std::memory_order_acquire)) {
    std::this_thread::sleep_until(origin + nanoseconds(schedule.nextTickAt()));
    // Ticks missed while this thread was held up are caught up at once, so
    // the tones keep their length on average; the run still has its time to
    // act on each tick that makes room for it.
    const auto now = std::chrono::steady_clock::now();
    while (origin + nanoseconds(schedule.nextTickAt()) <= now) {
      const bool runGoesAhead = source.tick(schedule.nextIsSystemTick());
      schedule.advance();
      if (runGoesAhead) awaitTheRun(source);
    }
    // As a sounding device does before each sample: takes in a silence.
    source.soundingDivisor();
  }
}

}  // namespace pitboard
