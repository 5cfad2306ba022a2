#pragma once
// The speaker's sound as samples, for the system's sound output that plays
// them: the tone timer ticks inside the making of samples, counted in samples
// of the output's own clock, so what is heard is exactly what the queue plays.
// It also keeps count of what has been handed to the device, so that the end
// of the run waits for the last sound and no longer.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>

#include "platform/sound/sample_output.hpp"
#include "speaker/sound_device.hpp"
#include "speaker/square_wave.hpp"
#include "speaker/time_to_act.hpp"
#include "speaker/tone_clock.hpp"

namespace pitboard {

class SampleRenderer final : public SampleSource {
 public:
  static constexpr int SamplesPerSecond = SampleOutput::SamplesPerSecond;

  // The ticks fall where the PC's timer stood at `origin`, the moment the
  // output was told to play. The device asks for its first buffer a little
  // later: where that is still before the system clock's first tick, on
  // which an idle speaker starts, the first sample stands for the moment it
  // is asked for, so that nothing waits for the silence that has passed.
  // The ticks from the system clock's first on are all made at their own
  // samples: no tone is shortened.
  SampleRenderer(ToneSource& source, std::chrono::steady_clock::time_point origin)
      : source_(source),
        origin_(origin),
        schedule_(tone_clock::scheduleFrom(origin, SamplesPerSecond)) {
    tone_clock::TickSchedule ahead = schedule_;
    while (!ahead.nextIsSystemTick()) ahead.advance();
    firstSystemTick_ = ahead.nextTickAt();
  }

  // Called on one thread only, the output's; a call begins once the buffer
  // before it has been handed to the device.
  void render(std::span<std::int16_t> samples) override {
    if (calls_ == 0) made_ = std::min(samplesSinceOrigin(), firstSystemTick_);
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

  // How many buffers the device has asked for so far; from any thread.
  std::uint64_t buffersAskedFor() {
    const std::lock_guard lock(progressLock_);
    return calls_;
  }

  // On the run's thread, after the speaker's silence: once the device has
  // been handed the last sample that sounds, how many samples (silent ones)
  // it has been handed since; nothing at `deadline`, should the device have
  // stopped asking.
  std::optional<std::int64_t> awaitSoundHandedOver(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(progressLock_);
    // A buffer begun after the silence is silent from its first sample, so
    // by its start the last sound is known; before it, a buffer begun
    // earlier may still be making sound.
    const std::uint64_t callsBefore = calls_;
    if (!progressed_.wait_until(lock, deadline,
                                [&] { return calls_ > callsBefore && handedOver_ >= soundEnd_; }))
      return std::nullopt;
    return handedOver_ - soundEnd_;
  }

 private:
  // A quarter of full scale: clearly heard, not harsh.
  static constexpr std::int16_t Level = 8192;

  std::int64_t samplesSinceOrigin() const {
    const auto passed = std::chrono::steady_clock::now() - origin_;
    return std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::nanoseconds>(passed).count() * SamplesPerSecond /
               1'000'000'000);
  }

  ToneSource& source_;
  std::chrono::steady_clock::time_point origin_;
  tone_clock::TickSchedule schedule_;
  std::int64_t firstSystemTick_;  // the sample it falls on
  SquareWave wave_{SamplesPerSecond, Level};
  // The output thread's own.
  std::int64_t made_ = 0;          // samples made, counted from the origin
  std::int64_t madeSoundEnd_ = 0;  // just past the last one that sounds

  // As they stood at the start of the latest call.
  std::mutex progressLock_;
  std::condition_variable progressed_;
  std::int64_t handedOver_ = 0;
  std::int64_t soundEnd_ = 0;
  std::uint64_t calls_ = 0;
};

}  // namespace pitboard
