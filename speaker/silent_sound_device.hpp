#pragma once
// A sound device without sound: the tone timer ticks from the monotonic
// clock, so the queue plays with the same timing where no sound can be made.
// Its clock runs on a thread of its own; where no thread can be had, the run's
// own waits for room make the ticks.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "speaker/sound_device.hpp"
#include "speaker/tone_clock.hpp"

namespace pitboard {

class SilentSoundDevice final : public SoundDevice {
 public:
  // Offered, on the clock's thread, the source before the first tick of the
  // system clock (at `firstTick`) has been made: true when another device
  // has taken the source over by then, and the silent clock stops unticked.
  using HandOver = std::function<bool(std::chrono::steady_clock::time_point firstTick)>;

  SilentSoundDevice() = default;
  ~SilentSoundDevice() override;

  SilentSoundDevice(const SilentSoundDevice&) = delete;
  SilentSoundDevice& operator=(const SilentSoundDevice&) = delete;

  void start(ToneSource& source) override { start(source, std::chrono::steady_clock::now(), {}); }
  // The clock as it stood at `origin`.
  void start(ToneSource& source, std::chrono::steady_clock::time_point origin, HandOver handOver);
  // Takes the source over from another device that stopped making its ticks
  // (a sound device that no longer plays): the clock goes on from now, with
  // the same timer. Whether or not this one was started before (and handed
  // the source over then).
  void takeOver(ToneSource& source);
  void awaitTicks(ToneQueue& queue, std::chrono::nanoseconds longest) override;
  bool audible() const override { return false; }
  // Nothing has to reach a listener: stops the clock at once.
  void finish() override;

 private:
  void play(HandOver handOver);
  // Makes every tick that is due by `now`; a run that ticks for itself
  // (`runIsWaiting`) goes ahead at once on a tick that made it room.
  void tickUntil(std::chrono::steady_clock::time_point now, bool runIsWaiting);
  std::chrono::steady_clock::time_point nextTickAt() const;
  // On the clock's thread: the next tick that may change what the run waits
  // for, from the origin.
  std::int64_t nextTickThatMayMatter() const;

  ToneSource* source_ = nullptr;
  std::chrono::steady_clock::time_point origin_;
  std::optional<tone_clock::TickSchedule> schedule_;  // in nanoseconds from origin_
  bool onTheRunsThread_ = false;                      // no thread of its own could be had

  std::mutex lock_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool runWaits_ = false;  // a round of the run's wait for room has begun
  std::thread player_;
};

}  // namespace pitboard
