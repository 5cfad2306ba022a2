#pragma once
// The speaker's sound as samples, for the sound outputs that play them: the
// tone timer ticks inside the making of samples, counted in samples of the
// device's own clock, so what is heard is exactly what the queue plays.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/sound_device.hpp"
#include "platform/square_wave.hpp"
#include "platform/time_to_act.hpp"
#include "platform/tone_clock.hpp"

namespace pitboard {

class SampleRenderer {
 public:
  // 16-bit mono samples at this rate.
  static constexpr int SamplesPerSecond = 48000;

  explicit SampleRenderer(ToneSource& source) : source_(source) {}

  // Makes the next `count` samples. Called on one thread only, the output's.
  void render(std::int16_t* samples, int count) {
    // The tick schedule starts at the first samples asked for.
    if (!schedule_) schedule_.emplace(tone_clock::scheduleFrom(std::chrono::steady_clock::now(), SamplesPerSecond));
    for (int i = 0; i < count; ++i) {
      while (schedule_->nextTickAt() <= sample_) {
        const bool runGoesAhead = source_.tick(schedule_->nextIsSystemTick());
        schedule_->advance();
        // Samples are made ahead of what is heard: the next one waits for
        // what the run does now (a silence, say).
        if (runGoesAhead) awaitTheRun(source_);
      }
      samples[i] = wave_.next(source_.soundingDivisor());
      ++sample_;
    }
    rendered_.store(sample_, std::memory_order_release);
  }

  // Samples made so far; from any thread.
  std::int64_t rendered() const { return rendered_.load(std::memory_order_acquire); }

 private:
  // A quarter of full scale: clearly heard, not harsh.
  static constexpr std::int16_t Level = 8192;

  ToneSource& source_;
  std::optional<tone_clock::TickSchedule> schedule_;
  std::int64_t sample_ = 0;
  SquareWave wave_{SamplesPerSecond, Level};
  std::atomic<std::int64_t> rendered_{0};
};

}  // namespace pitboard
