/*
 * Drives the tone source by hand: each advance ticks it, then records the divisor it sounds, on
 * the caller's thread.
 */
#include "speaker/fake/virtual_sound_device.hpp"

#include "speaker/tone_clock.hpp"

namespace pitboard {

void VirtualSoundDevice::start(ToneSource& source) {
  ++starts_;
  source_ = &source;
}

void VirtualSoundDevice::advance(int ticks) {
  if (source_ == nullptr) return;
  for (int i = 0; i < ticks; ++i) {
    // The length of sounded_ is the clock, so each pass must append exactly one entry.
    const int number = ticksElapsed() + 1;
    // With firstSystemTick_ 5, ticks 5, 37 and 69 qualify; 1 to 4 don't.
    const bool systemTick = number >= firstSystemTick_ &&
                            (number - firstSystemTick_) % tone_clock::ToneTicksPerSystemTick == 0;
    if (source_->tick(systemTick)) ticksMakingRoom_.push_back(number);
    sounded_.push_back(source_->soundingDivisor());
  }
}

std::uint16_t VirtualSoundDevice::soundingNow() {
  return source_ != nullptr ? source_->soundingDivisor() : 0;
}

}  // namespace pitboard
