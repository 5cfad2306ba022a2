#include "speaker/tone_queue.hpp"

#include <limits>

namespace pitboard {

bool ToneQueue::hasRoom() const {
  // The waiting count is read first: a tone that starts has its ticks stored
  // before it stops being counted as waiting, so a reader that sees it gone
  // from the waiting tones also sees its ticks.
  const std::uint32_t waiting = waiting_.load(std::memory_order_acquire);
  const std::uint32_t left = ticksLeft_.load(std::memory_order_acquire);
  return (waiting | left) < 2;
}

void ToneQueue::startWaiting() {
  // The step first: a player that sees the request waiting sees the step.
  stepTaken();
  requestWaiting_.store(true, std::memory_order_release);
}

void ToneQueue::stopWaiting() { requestWaiting_.store(false, std::memory_order_release); }

void ToneQueue::push(QueuedTone tone) {
  ring_[queued_ % Slots] = tone;
  ++queued_;
  waiting_.fetch_add(1, std::memory_order_release);
  stepTaken();
}

void ToneQueue::silence() {
  silencedBefore_.store(queued_, std::memory_order_release);
  stepTaken();
}

void ToneQueue::awaitRoom(std::chrono::steady_clock::time_point until) {
  std::unique_lock lock(waitLock_);
  changed_.wait_until(lock, until, [this] { return hasRoom(); });
}

void ToneQueue::stepTaken() {
  runSteps_.fetch_add(1, std::memory_order_release);
  signalChange();
}

void ToneQueue::signalChange() {
  { const std::lock_guard lock(waitLock_); }
  changed_.notify_all();
}

bool ToneQueue::tick(bool systemClockTick) {
  // Taken before the tick: a run that goes ahead on the room this tick makes
  // has not taken its next step yet.
  const bool runWaiting = requestWaiting_.load(std::memory_order_acquire);
  const std::uint32_t steps = runSteps_.load(std::memory_order_acquire);
  const bool roomBefore = hasRoom();
  advance(systemClockTick);
  if (roomBefore || !hasRoom()) return false;
  // Also where the run was not seen waiting: it may have begun to wait
  // meanwhile.
  signalChange();
  if (!runWaiting) return false;
  stepsAtRoom_ = steps;
  return true;
}

void ToneQueue::awaitTheRun(std::chrono::nanoseconds longest) {
  std::unique_lock lock(waitLock_);
  changed_.wait_for(lock, longest, [this] { return runHasActed(); });
}

bool ToneQueue::runHasActed() const {
  // Its tone queued, then its next step: a wait, a tone queued at once, or a
  // silence.
  return runSteps_.load(std::memory_order_acquire) - stepsAtRoom_ >= 2;
}

std::uint32_t ToneQueue::ticksWithoutEffect() const {
  // An idle speaker starts only at a system clock tick. A sounding tone's
  // ticks left run down unnoticed until its last tick but one, which makes
  // room (the run queues only while at most one tone waits); its last
  // starts the next tone or ends the sound.
  if (!timerRunning_) return std::numeric_limits<std::uint32_t>::max();
  const std::uint32_t left =
      ticksLeft_.load(std::memory_order_relaxed);  // only this side writes it
  return left > 2 ? left - 2 : 0;
}

std::uint16_t ToneQueue::soundingDivisor() {
  applySilence();
  return divisor_;
}

void ToneQueue::advance(bool systemClockTick) {
  applySilence();
  if (!timerRunning_) {
    // The timer of an idle speaker starts at the system clock's next tick,
    // which is also its own first tick.
    if (!systemClockTick || waiting_.load(std::memory_order_acquire) == 0) return;
    timerRunning_ = true;
  }
  const std::uint32_t left =
      ticksLeft_.load(std::memory_order_relaxed);  // only this side writes it
  if (left > 1) {
    ticksLeft_.store(left - 1, std::memory_order_release);
    return;
  }
  // The sounding tone has had its last tick, or none was sounding: the next
  // tone follows in the same tick, with no gap.
  if (waiting_.load(std::memory_order_acquire) > 0) {
    startNextTone();
    return;
  }
  divisor_ = 0;
  timerRunning_ = false;
  ticksLeft_.store(0, std::memory_order_release);
}

void ToneQueue::startNextTone() {
  const QueuedTone tone = ring_[taken_ % Slots];
  soundingNumber_ = taken_;
  ++taken_;
  divisor_ = tone.divisor;
  ticksLeft_.store(tone.length, std::memory_order_release);
  waiting_.fetch_sub(1, std::memory_order_release);
  toneStarted_.store(true, std::memory_order_release);
}

void ToneQueue::applySilence() {
  const std::uint32_t before = silencedBefore_.load(std::memory_order_acquire);
  if (before == silenceApplied_) return;
  silenceApplied_ = before;
  if (timerRunning_ && soundingNumber_ < before) {
    divisor_ = 0;
    timerRunning_ = false;
    ticksLeft_.store(0, std::memory_order_release);
  }
  if (taken_ < before) {
    // The dropped tones were counted as waiting before the silence was
    // posted, so the count holds them all.
    const std::uint32_t dropped = before - taken_;
    taken_ = before;
    waiting_.fetch_sub(dropped, std::memory_order_release);
  }
}

}  // namespace pitboard
