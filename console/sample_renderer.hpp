#pragma once
// The speaker's sound as samples, for the system's sound output that plays
// them: the tone timer ticks inside the making of samples, counted in samples
// of the output's own clock, so what is heard is exactly what the queue plays.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "console/sound_device.hpp"
#include "console/square_wave.hpp"
#include "console/time_to_act.hpp"
#include "console/tone_clock.hpp"
#include "platform/sample_output.hpp"

namespace pitboard {

class SampleRenderer final : public SampleSource {
 public:
  static constexpr int SamplesPerSecond = SampleOutput::SamplesPerSecond;

  explicit SampleRenderer(ToneSource& source) : source_(source) {}

  // Called on one thread only, the output's.
  void render(std::span<std::int16_t> samples) override {
    // The tick schedule starts at the first samples asked for.
    if (!schedule_) schedule_.emplace(tone_clock::scheduleFrom(std::chrono::steady_clock::now(), SamplesPerSecond));
    for (std::int16_t& sample : samples) {
      while (schedule_->nextTickAt() <= sample_) {
        const bool runGoesAhead = source_.tick(schedule_->nextIsSystemTick());
        schedule_->advance();
        // Samples are made ahead of what is heard: the next one waits for
        // what the run does now (a silence, say).
        if (runGoesAhead) awaitTheRun(source_);
      }
      sample = wave_.next(source_.soundingDivisor());
      ++sample_;
    }
  }

 private:
  // A quarter of full scale: clearly heard, not harsh.
  static constexpr std::int16_t Level = 8192;

  ToneSource& source_;
  std::optional<tone_clock::TickSchedule> schedule_;
  std::int64_t sample_ = 0;
  SquareWave wave_{SamplesPerSecond, Level};
};

}  // namespace pitboard
