#pragma once
// A sound device without sound: the tone timer ticks from the monotonic
// clock, so the queue plays with the same timing where no sound can be made.

#include <atomic>
#include <thread>

#include "console/sound_device.hpp"

namespace pitboard {

class SilentSoundDevice final : public SoundDevice {
 public:
  SilentSoundDevice() = default;
  ~SilentSoundDevice() override;

  SilentSoundDevice(const SilentSoundDevice&) = delete;
  SilentSoundDevice& operator=(const SilentSoundDevice&) = delete;

  void start(ToneSource& source) override;
  // Nothing has to reach a listener: stops the clock within a tone tick.
  void finish() override;

 private:
  void play(ToneSource& source);

  std::atomic<bool> stopping_{false};
  std::thread player_;
};

}  // namespace pitboard
