#pragma once
// The PC speaker's sound: a square wave at 1193180 / divisor Hz, made sample
// by sample with its phase kept exactly, so that a tone followed by another
// of the same divisor goes on as one unbroken wave.

#include <cstdint>

#include "speaker/tone_clock.hpp"

namespace pitboard {

class SquareWave {
 public:
  SquareWave(std::int64_t samplesPerSecond, std::int16_t level)
      : samplesPerSecond_(samplesPerSecond), level_(level) {}

  // The next sample of the wave of `divisor`; 0 (speaker off) gives silence
  // and makes the next tone start at the beginning of its period.
  std::int16_t next(std::uint16_t divisor) {
    if (divisor == 0) {
      phase_ = 0;
      return 0;
    }
    // One period is samplesPerSecond * divisor phase units; a sample is
    // 1193180 of them.
    const std::int64_t period = samplesPerSecond_ * divisor;
    phase_ %= period;
    const std::int16_t sample = phase_ < period / 2 ? level_ : static_cast<std::int16_t>(-level_);
    phase_ = (phase_ + tone_clock::InputHz) % period;
    return sample;
  }

 private:
  std::int64_t samplesPerSecond_;
  std::int16_t level_;
  std::int64_t phase_ = 0;
};

}  // namespace pitboard
