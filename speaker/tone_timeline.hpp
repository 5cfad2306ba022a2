#pragma once
// The tone timer's timeline: what sounds in each tick, decided tick by tick
// as the speaker's clock passes them, by the PC's start rule, the first
// tone's wait for the sound output, and the room made for a waiting request.
// A value with no lock and no thread: the speaker keeps it under its lock
// and drives it from both its sides.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "speaker/tone_clock.hpp"
#include "speaker/tone_queue.hpp"

namespace pitboard {

// What the first tone waits for.
enum class OutputState {
  Opening,   // still being opened: a few ticks at most
  Starting,  // open and fed, not yet heard: until the start bound at most
  Playing,   // what it is fed is heard
  Absent,    // none plays the tones (none was had, or it was waited for long enough)
};

enum class RequestState {
  None,      // no request waits for room
  Waiting,   // a request waits for room
  RoomHeld,  // a tick made room: no tick is decided after it until the request acts
  RoomMade,  // room was made, and the ticks go on while the request acts
};

class ToneTimeline {
 public:
  // How long the first tone waits for an output still opening, from the
  // system clock's tick on which it would start: a sound server that never
  // answers costs the run no more (6.9 ms).
  static constexpr std::int64_t OpeningHold = 4;
  // How long the first tone waits for an open output to be heard, from the
  // tick of the first request: a device woken from idle starts its first
  // stream up to two seconds late (1165 tone ticks, 2.0 s).
  static constexpr std::int64_t StartBound = 2 * tone_clock::InputHz / tone_clock::ToneTickDivisor;

  ToneTimeline(const ToneTicks& ticks, OutputState output) : ticks_(ticks), output_(output) {}

  // Decides the ticks up to `last`, stopping after one that makes room for
  // the waiting request (RoomHeld).
  void advanceTo(std::int64_t last);
  // The ticks before it are decided.
  std::int64_t nextTick() const { return nextTick_; }

  bool hasRoom() const { return queue_.hasRoom(); }
  // Queues a tone where there is room; the first one starts the start bound.
  void push(QueuedTone tone);
  bool anyToneQueued() const { return firstRequestTick_.has_value(); }
  // The sounding tone stops in the first tick not yet decided, the waiting
  // ones are dropped.
  void silence();
  // The end: silence, and no tick decided after it.
  void close();
  bool closed() const { return closed_; }

  // Where the output stands; the ticks decided so far stay as they were.
  void setOutput(OutputState output) { output_ = output; }
  OutputState output() const { return output_; }

  RequestState request() const { return request_; }
  void awaitRoom() { request_ = RequestState::Waiting; }
  void playOn();
  void requestDone() { request_ = RequestState::None; }

  // The divisor sounding in a decided tick (0: off); undecided ticks are 0.
  std::uint16_t soundedIn(std::int64_t tick) const;
  // Whether the terminal's bell is due: once, as the first tone starts where
  // no output plays it.
  bool takeBell() { return std::exchange(bellDue_, false); }
  // The tick in which the last sound ended, once the score ends silent
  // after a sound.
  std::optional<std::int64_t> lastSoundEnd() const;

  // The tick the run's side next has reason to wake for: the one that makes
  // room for a request, or starts the first tone where the bell may ring;
  // no more than `horizon` ticks past the start.
  std::int64_t nextWakeTick(std::int64_t horizon) const;
  // The first tick from `tick` on in which an idle speaker may start.
  std::int64_t earliestStart(std::int64_t tick) const;

 private:
  enum class Start {
    Free,     // no tone has yet come to its start
    Held,     // the first tone waits for the output, from heldSince_
    Allowed,  // tones start by the PC's rule alone
  };
  bool mayStart(std::int64_t tick, bool systemTick);

  ToneTicks ticks_;
  OutputState output_;
  ToneQueue queue_;
  std::int64_t nextTick_ = 0;
  // Where the divisor sounding changed: (tick, divisor), in order.
  std::vector<std::pair<std::int64_t, std::uint16_t>> score_{{0, 0}};
  RequestState request_ = RequestState::None;
  Start start_ = Start::Free;
  std::int64_t heldSince_ = 0;
  std::optional<std::int64_t> firstRequestTick_;
  std::optional<std::int64_t> firstToneTick_;
  bool bellDue_ = false;
  bool closed_ = false;
};

}  // namespace pitboard
