#pragma once
// The sound device beneath the speaker: it supplies the tone timer's ticks
// and sounds the tone that the speaker's queue says is sounding.
//
// The device owns the clock. Whatever it is (a sound card's sample clock, the
// monotonic clock, a test's virtual clock), it calls the ToneSource on one
// thread of its own, at the rate of the PC's tone timer, so the queue logic
// stays the same everywhere and what is heard is exactly what the queue plays.

#include <cstdint>
#include <memory>

namespace pitboard {

// What a sound device plays. Called only from the device's own thread.
class ToneSource {
 public:
  virtual ~ToneSource() = default;

  // One tick of the tone timer (1193180 / 2048 Hz). Every 32nd tick is also
  // a tick of the 18.2 Hz system clock (1193180 / 65536 Hz), on which an idle
  // speaker starts. Returns true when the tick made room for a tone request
  // that the run was waiting to make: the run acts now.
  virtual bool tick(bool systemClockTick) = 0;

  // After a tick that returned true: the run has acted on it (queued its
  // tone and gone on to its next call on the speaker). On the PC the run had
  // until the timer's next tick to act; a device that makes its samples
  // ahead of time holds its next sample until this is true, for at most one
  // tone tick of real time, so that a silence that follows at once is heard
  // at once after that tick.
  virtual bool runHasActed() = 0;

  // The timer divisor of the square wave to sound now (1193180 / divisor Hz),
  // or 0 when the speaker is off. Asked before every sample, so that a
  // silence takes effect at the next sample.
  virtual std::uint16_t soundingDivisor() = 0;
};

class SoundDevice {
 public:
  virtual ~SoundDevice() = default;

  // Opens the device, if it is not open yet, and from then on plays the
  // source. Never fails: where no sound can be made the source is played
  // silently with the same timing. Called from the run's thread.
  virtual void start(ToneSource& source) = 0;

  // Lets what has been sounded so far reach the listener, then closes the
  // device; the source is not called any more. Returns promptly when the
  // device was never started. Called from the run's thread.
  virtual void finish() = 0;
};

class SampleOutput;

// The device that plays through `output` where it opens, and otherwise (or
// without an output) keeps the tones' timing silently.
std::unique_ptr<SoundDevice> soundDeviceFor(std::unique_ptr<SampleOutput> output);

// The same with the sound output of this build.
std::unique_ptr<SoundDevice> makeSoundDevice();

}  // namespace pitboard
