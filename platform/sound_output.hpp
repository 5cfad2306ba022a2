#pragma once
// A system's sound output beneath the sound device: it may fail to open, and
// then the tones play silently with the same timing.

#include <memory>

#include "platform/sound_device.hpp"

namespace pitboard {

class SoundOutput {
 public:
  virtual ~SoundOutput() = default;

  // Opens the output and plays the source from now on; false where no
  // output can be had, with nothing left open.
  virtual bool open(ToneSource& source) = 0;
  // Lets what has been sounded so far reach the listener, then closes the
  // output. Only after a successful open.
  virtual void playOutAndClose() = 0;
};

// The sound device that plays through `output`, or silently from the
// monotonic clock where the output does not open.
std::unique_ptr<SoundDevice> soundDeviceOrSilence(std::unique_ptr<SoundOutput> output);

}  // namespace pitboard
