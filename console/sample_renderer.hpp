#pragma once
// The speaker's sound as samples, for the system's sound output that plays
// them: the tone timer ticks inside the making of samples, counted in samples
// of the output's own clock, so what is heard is exactly what the queue plays.
// It also keeps count of what has been handed to the device, so that the end
// of the run waits for the last sound and no longer.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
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

  // The first sample stands for `origin`, the moment the output was told to
  // play: the ticks fall where the PC's timer stood then, even if the device
  // asks for its first buffer a little later.
  SampleRenderer(ToneSource& source, std::chrono::steady_clock::time_point origin)
      : source_(source), schedule_(tone_clock::scheduleFrom(origin, SamplesPerSecond)) {}

  // Called on one thread only, the output's; a call begins once the buffer
  // before it has been handed to the device.
  void render(std::span<std::int16_t> samples) override {
    {
      const std::lock_guard lock(progressLock_);
      handedOver_ = made_;
      soundEnd_ = madeSoundEnd_;
      ++calls_;
    }
    progressed_.notify_all();
    for (std::int16_t& sample : samples) {
      while (schedule_.nextTickAt() <= made_) {
        const bool runGoesAhead = source_.tick(schedule_.nextIsSystemTick());
        schedule_.advance();
        // Samples are made ahead of what is heard: the next one waits for
        // what the run does now (a silence, say).
        if (runGoesAhead) awaitTheRun(source_);
      }
      const std::uint16_t divisor = source_.soundingDivisor();
      sample = wave_.next(divisor);
      ++made_;
      if (divisor != 0) madeSoundEnd_ = made_;
    }
  }

  // On the run's thread, after the speaker's silence: returns once the device
  // has been handed the last sample that sounds and has held it for
  // `latency` samples more (the device's own count of what it still holds),
  // or at `deadline`, should the device have stopped asking.
  void awaitPlayedOut(std::int64_t latency, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(progressLock_);
    // A buffer begun after the silence is silent from its first sample, so
    // by its start the last sound is known; before it, a buffer begun
    // earlier may still be making sound.
    const std::uint64_t callsBefore = calls_;
    progressed_.wait_until(lock, deadline, [&] { return calls_ > callsBefore && handedOver_ >= soundEnd_ + latency; });
  }

 private:
  // A quarter of full scale: clearly heard, not harsh.
  static constexpr std::int16_t Level = 8192;

  ToneSource& source_;
  tone_clock::TickSchedule schedule_;
  SquareWave wave_{SamplesPerSecond, Level};
  // The output thread's own.
  std::int64_t made_ = 0;          // samples made
  std::int64_t madeSoundEnd_ = 0;  // just past the last one that sounds

  // As they stood at the start of the latest call.
  std::mutex progressLock_;
  std::condition_variable progressed_;
  std::int64_t handedOver_ = 0;
  std::int64_t soundEnd_ = 0;
  std::uint64_t calls_ = 0;
};

}  // namespace pitboard
