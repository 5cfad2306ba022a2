/*
 * Tones pass through a two-slot ring into the sounding tone, and running dry resets every field.
 */
#include "speaker/tone_queue.hpp"

namespace pitboard {

void ToneQueue::push(QueuedTone tone) {
  ring_[(first_ + waiting_) % Slots] = tone;
  ++waiting_;
}

void ToneQueue::silence() { *this = ToneQueue(); }

void ToneQueue::tick(bool mayStart) {
  if (!timerRunning_) {
    if (!mayStart || waiting_ == 0) return;
    timerRunning_ = true;
  }
  // A tone of length 3 loaded on tick 0 is replaced on tick 3.
  if (ticksLeft_ > 1) {
    --ticksLeft_;
    return;
  }
  if (waiting_ == 0) {
    *this = ToneQueue();
    return;
  }
  const QueuedTone next = ring_[first_];
  first_ = (first_ + 1) % Slots;
  --waiting_;
  divisor_ = next.divisor;
  ticksLeft_ = next.length;
}

}  // namespace pitboard
