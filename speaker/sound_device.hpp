#pragma once
// The sound device beneath the speaker: it supplies the tone timer's ticks
// and sounds the tone that the speaker's queue says is sounding.
//
// The device owns the clock. Whatever it is (a sound card's sample clock, the
// monotonic clock, a test's virtual clock), it calls the ToneSource on one
// thread of its own, at the rate of the PC's tone timer, so the queue logic
// stays the same everywhere and what is heard is exactly what the queue plays.

#include <chrono>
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

  // After a tick that returned true: returns once the run has acted on it
  // (queued its tone and gone on to its next call on the speaker), or after
  // `longest`. On the PC the run had until the timer's next tick to act; a
  // device whose ticks can come faster than that (samples made ahead of
  // time, ticks caught up after a delay) waits here for at most one tone
  // tick of real time, so that a silence that follows at once is heard at
  // once after that tick.
  virtual void awaitTheRun(std::chrono::nanoseconds longest) = 0;

  // The timer divisor of the square wave to sound now (1193180 / divisor Hz),
  // or 0 when the speaker is off. Asked before every sample, so that a
  // silence takes effect at the next sample.
  virtual std::uint16_t soundingDivisor() = 0;

  // How many of the coming tone ticks, as things stand, change nothing that
  // the run waits for: none makes room for it, nor starts or ends a tone
  // (system clock ticks aside, which a device never counts among them). A
  // device that makes no sound may make them late, all at once, with the
  // tick after them on time. Asked after a tick, on the device's thread.
  virtual std::uint32_t ticksWithoutEffect() const { return 0; }
};

class ToneQueue;

// All calls come from the run's thread.
class SoundDevice {
 public:
  virtual ~SoundDevice() = default;

  // From now on plays the source, ticking from the next moment on. Never
  // fails and never waits: where no sound can be made the source is played
  // silently with the same timing.
  virtual void start(ToneSource& source) = 0;

  // While a tone request waits for room in `queue`, between two rounds of
  // its wait (its break checks): returns once the device's ticks have made
  // room, or after at most `longest`.
  virtual void awaitTicks(ToneQueue& queue, std::chrono::nanoseconds longest) = 0;

  // Whether the tones are heard; false where they keep their timing
  // silently. Settled before the first tone sounds, and false from then on
  // only where the device stalls.
  virtual bool audible() const = 0;

  // Lets what has been sounded so far reach the listener; the source is not
  // called any more. Returns promptly when the device was never started.
  virtual void finish() = 0;
};

class SampleOutput;

// The device that plays through `output` where it is open by the first tick
// of the first tone, and otherwise (or without an output, or from the moment
// a playing output stalls) keeps the tones' timing silently. The output is
// opened on a thread of its own from now on, so that its cost is hidden by
// the run's work before its tones, and an output that never opens never
// holds the run.
std::unique_ptr<SoundDevice> soundDeviceFor(std::unique_ptr<SampleOutput> output);

// The same with the sound output of this build.
std::unique_ptr<SoundDevice> makeSoundDevice();

}  // namespace pitboard
