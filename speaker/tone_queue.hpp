#pragma once
// The speaker's queue of tones and the tone timer that plays them, as the
// PC's timer interrupt kept them, one tick at a time. A value with no
// threads of its own: the speaker drives it by its clock and keeps it under
// its lock.

#include <array>
#include <cstdint>

namespace pitboard {

struct QueuedTone {
  std::uint16_t divisor;  // of the 1193180 Hz timer input: 1193180 / divisor Hz
  std::uint16_t length;   // in tone ticks, at least 1
};

class ToneQueue {
 public:
  // At most one tone waits and the sounding tone, if any, is in its last
  // tick: the waiting tones OR-ed bit by bit with the ticks left is below 2.
  bool hasRoom() const { return (waiting_ | ticksLeft_) < 2; }
  // Queues a tone behind the others; only when there is room.
  void push(QueuedTone tone);
  // Speaker off, the waiting tones dropped, the tone timer stopped.
  void silence();
  // One tick of the tone timer. An idle speaker starts only on a tick of
  // the system clock (`mayStart`); a sounding tone loses a tick, and one
  // that has had its last is followed by the next in the same tick.
  void tick(bool mayStart);

  // The timer divisor sounding now, 0 when the speaker is off.
  std::uint16_t sounding() const { return divisor_; }
  bool idle() const { return !timerRunning_; }
  std::uint32_t waitingTones() const { return waiting_; }

 private:
  // Room rule: at most one tone waits when a tone is pushed, so at most two
  // are in the ring.
  static constexpr std::uint32_t Slots = 2;
  std::array<QueuedTone, Slots> ring_{};
  std::uint32_t first_ = 0;  // slot of the first waiting tone
  std::uint32_t waiting_ = 0;
  std::uint32_t ticksLeft_ = 0;  // of the sounding tone
  std::uint16_t divisor_ = 0;
  bool timerRunning_ = false;
};

}  // namespace pitboard
