#pragma once
// The speaker's queue of tones and the tone timer that plays them, as logic
// driven by ticks: the sound device supplies the ticks and sounds the result.
//
// Two threads use it: the run (the run's side below) and the sound device's
// player (tick, awaitTheRun, soundingDivisor). The tones and counters take
// no lock:
// - The run waits on the two counters: the number of waiting tones and the
//   ticks left of the sounding tone. Only the player takes a tone or changes
//   the ticks left; the run only adds waiting tones.
// - The tones go through a ring of slots. The run fills a slot, then counts
//   the tone as waiting (release); the player reads a slot only after seeing
//   it counted (acquire) and uncounts it (release) only after reading it.
//   The run queues only while at most one tone waits, so it never writes a
//   slot that the player has still to read.
// - A silence is the number of tones queued before it. The player applies it
//   before its next sample: those tones dropped, the sounding one cut if it
//   is among them. A tone queued after the silence is kept.
// - The run's progress (whether a request is waiting, and a count of the
//   run's steps) lets a device that makes its samples ahead of time hold
//   them while the run acts on room just made (see ToneSource::runHasActed).
//   The PC, whose timer never ran ahead of time, needed no such thing.
// - Each side that waits for the other (the run for room, the player for the
//   run to act) sleeps on one condition variable, which the other side
//   signals after it changed a counter: neither polls.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "speaker/sound_device.hpp"

namespace pitboard {

struct QueuedTone {
  std::uint16_t divisor;  // of the 1193180 Hz timer input: 1193180 / divisor Hz
  std::uint16_t length;   // in tone ticks, at least 1
};

class ToneQueue final : public ToneSource {
 public:
  // The run's side.

  // At most one tone waits and the sounding tone, if any, is in its last
  // tick: the waiting tones OR-ed bit by bit with the ticks left is below 2.
  bool hasRoom() const;
  // A tone request waits for room from now until stopWaiting.
  void startWaiting();
  void stopWaiting();
  // Queues a tone behind the others; only when there is room.
  void push(QueuedTone tone);
  // Speaker off at the next sample, the waiting tones dropped, the tone
  // timer stopped.
  void silence();
  // Sleeps until there is room, or until `until`.
  void awaitRoom(std::chrono::steady_clock::time_point until);
  // A tone has sounded since the queue was made.
  bool toneHasStarted() const { return toneStarted_.load(std::memory_order_acquire); }

  std::uint32_t waitingTones() const { return waiting_.load(std::memory_order_acquire); }
  std::uint32_t ticksLeft() const { return ticksLeft_.load(std::memory_order_acquire); }

  // The player's side.
  bool tick(bool systemClockTick) override;
  void awaitTheRun(std::chrono::nanoseconds longest) override;
  std::uint16_t soundingDivisor() override;
  std::uint32_t ticksWithoutEffect() const override;

  // After a tick that made room: the run has queued its tone and taken its
  // next step.
  bool runHasActed() const;

 private:
  void advance(bool systemClockTick);
  void startNextTone();
  void applySilence();
  void stepTaken();
  // Wakes the other side's wait: taking the lock after the change means that
  // a waiter has either seen the change or is asleep and gets the signal.
  void signalChange();

  // Room rule: at most one tone waits when a tone is pushed, so at most two
  // are in the ring; four slots (a power of two) leave a margin.
  static constexpr std::uint32_t Slots = 4;
  std::array<QueuedTone, Slots> ring_{};

  // Shared.
  std::atomic<std::uint32_t> waiting_{0};
  std::atomic<std::uint32_t> ticksLeft_{0};
  std::atomic<std::uint32_t> silencedBefore_{0};  // tones queued before the last silence
  std::atomic<bool> requestWaiting_{false};
  std::atomic<std::uint32_t> runSteps_{0};  // waits begun, tones queued, silences
  std::atomic<bool> toneStarted_{false};
  std::mutex waitLock_;
  std::condition_variable changed_;

  // The run's own: how many tones it has queued.
  std::uint32_t queued_ = 0;

  // The player's own.
  std::uint32_t taken_ = 0;           // tones taken off the ring or dropped
  std::uint32_t silenceApplied_ = 0;  // the silence last applied
  std::uint32_t soundingNumber_ = 0;  // queue position of the sounding tone
  std::uint32_t stepsAtRoom_ = 0;     // the run's steps when a tick last made room for it
  std::uint16_t divisor_ = 0;         // 0 while the speaker is off
  bool timerRunning_ = false;
};

static_assert(
    std::atomic<std::uint32_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
    "the tone timer runs in an audio callback, which takes the wait's lock only to signal the run");

}  // namespace pitboard
