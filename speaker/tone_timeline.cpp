#include "speaker/tone_timeline.hpp"

#include <algorithm>
#include <iterator>

namespace pitboard {

void ToneTimeline::advanceTo(std::int64_t last) {
  while (nextTick_ <= last && request_ != RequestState::RoomHeld && !closed_) {
    if (queue_.idle() && queue_.waitingTones() == 0) {
      // Nothing sounds or starts before the next request.
      nextTick_ = last + 1;
      return;
    }
    const std::int64_t tick = nextTick_++;
    const bool hadRoom = queue_.hasRoom();
    const bool wasIdle = queue_.idle();
    const bool systemTick = ticks_.isSystemTick(tick);
    queue_.tick(wasIdle ? mayStart(tick, systemTick) : systemTick);
    if (queue_.sounding() != score_.back().second) score_.emplace_back(tick, queue_.sounding());
    if (wasIdle && !queue_.idle() && !firstToneTick_) {
      firstToneTick_ = tick;
      bellDue_ = output_ != OutputState::Playing;
    }
    if (request_ == RequestState::Waiting && !hadRoom && queue_.hasRoom())
      request_ = RequestState::RoomHeld;
  }
}

void ToneTimeline::push(QueuedTone tone) {
  queue_.push(tone);
  if (!firstRequestTick_) firstRequestTick_ = nextTick_;
}

void ToneTimeline::silence() {
  queue_.silence();
  // A hold for the output was the silenced tone's: the next one waits for
  // its own system clock tick.
  if (start_ == Start::Held) start_ = Start::Free;
  request_ = RequestState::None;
  if (score_.back().second != 0) score_.emplace_back(nextTick_, 0);
}

void ToneTimeline::close() {
  silence();
  closed_ = true;
}

void ToneTimeline::playOn() {
  if (request_ == RequestState::RoomHeld) request_ = RequestState::RoomMade;
}

std::uint16_t ToneTimeline::soundedIn(std::int64_t tick) const {
  if (tick >= nextTick_) return 0;
  const auto after =
      std::upper_bound(score_.begin(), score_.end(), tick,
                       [](std::int64_t t, const auto& change) { return t < change.first; });
  return after == score_.begin() ? 0 : std::prev(after)->second;
}

std::optional<std::int64_t> ToneTimeline::lastSoundEnd() const {
  if (score_.size() < 2 || score_.back().second != 0) return std::nullopt;
  return score_.back().first;
}

bool ToneTimeline::mayStart(std::int64_t tick, bool systemTick) {
  if (start_ == Start::Allowed) return systemTick;
  // The first tone waits for the output from the system clock's tick on
  // which it would start: it starts as soon as the output is heard, or
  // silently once the output has been waited for long enough.
  if (start_ == Start::Free) {
    if (!systemTick) return false;
    start_ = Start::Held;
    heldSince_ = tick;
  }
  if (tick < earliestStart(tick)) return false;
  if (output_ != OutputState::Playing) output_ = OutputState::Absent;
  start_ = Start::Allowed;
  return true;
}

std::int64_t ToneTimeline::earliestStart(std::int64_t tick) const {
  if (start_ == Start::Held) {
    switch (output_) {
      case OutputState::Opening:
        return std::max(tick, heldSince_ + OpeningHold);
      case OutputState::Starting:
        return std::max(tick, firstRequestTick_.value_or(heldSince_) + StartBound);
      case OutputState::Playing:
      case OutputState::Absent:
        return tick;
    }
  }
  // On the system clock's next tick, 55 ms away at most.
  while (!ticks_.isSystemTick(tick)) ++tick;
  return tick;
}

std::int64_t ToneTimeline::nextWakeTick(std::int64_t horizon) const {
  // An idle queue starts by the start rule and makes no room before it
  // does; where no output plays, the bell rings as its first tone starts.
  // Once started it runs until it has room, whatever the tick.
  std::int64_t tick = nextTick_;
  if (queue_.idle()) {
    tick = earliestStart(tick);
    if (!firstToneTick_ && output_ != OutputState::Playing) return tick;
  }
  ToneQueue ahead = queue_;
  for (const std::int64_t last = tick + horizon; tick < last; ++tick) {
    ahead.tick(true);
    if (ahead.hasRoom()) return tick;
  }
  return tick;
}

}  // namespace pitboard
