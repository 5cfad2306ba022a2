#include "speaker/silent_sound_device.hpp"

#include <system_error>
#include <utility>

#include "speaker/time_to_act.hpp"
#include "speaker/tone_queue.hpp"

namespace pitboard {

namespace {
constexpr std::int64_t NanosecondsPerSecond = 1'000'000'000;
}

SilentSoundDevice::~SilentSoundDevice() { finish(); }

void SilentSoundDevice::start(ToneSource& source, std::chrono::steady_clock::time_point origin,
                              HandOver handOver) {
  if (source_ != nullptr) return;
  source_ = &source;
  origin_ = origin;
  schedule_.emplace(tone_clock::scheduleFrom(origin, NanosecondsPerSecond));
  try {
    player_ = std::thread([this, handOver = std::move(handOver)] { play(handOver); });
  } catch (const std::system_error&) {
    // No thread: the tones' time passes silently in the run's own waits.
    onTheRunsThread_ = true;
  }
}

void SilentSoundDevice::takeOver(ToneSource& source) {
  // A clock started before has handed the source over and ended, or is
  // about to: its thread is done with it.
  if (player_.joinable()) player_.join();
  source_ = nullptr;
  start(source, std::chrono::steady_clock::now(), {});
}

void SilentSoundDevice::awaitTicks(ToneQueue& queue, std::chrono::nanoseconds longest) {
  const auto until = std::chrono::steady_clock::now() + longest;
  if (!onTheRunsThread_) {
    {
      const std::lock_guard lock(lock_);
      runWaits_ = true;
    }
    wake_.notify_all();
    queue.awaitRoom(until);
    return;
  }
  const auto tickAt = nextTickAt();
  std::this_thread::sleep_until(tickAt < until ? tickAt : until);
  tickUntil(std::chrono::steady_clock::now(), true);
}

void SilentSoundDevice::finish() {
  {
    const std::lock_guard lock(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (player_.joinable()) player_.join();
}

std::int64_t SilentSoundDevice::nextTickThatMayMatter() const {
  tone_clock::TickSchedule ahead = *schedule_;
  for (std::uint32_t quiet = source_->ticksWithoutEffect(); quiet > 0 && !ahead.nextIsSystemTick();
       --quiet)
    ahead.advance();
  return ahead.nextTickAt();
}

std::chrono::steady_clock::time_point SilentSoundDevice::nextTickAt() const {
  return origin_ + std::chrono::nanoseconds(schedule_->nextTickAt());
}

void SilentSoundDevice::tickUntil(std::chrono::steady_clock::time_point now, bool runIsWaiting) {
  // Ticks missed while the clock was held up are caught up at once, so the
  // tones keep their length on average; the run still has its time to act on
  // each tick that makes room for it, unless it is the run that ticks.
  while (nextTickAt() <= now) {
    const bool runGoesAhead = source_->tick(schedule_->nextIsSystemTick());
    schedule_->advance();
    if (runGoesAhead && runIsWaiting) return;
    if (runGoesAhead) awaitTheRun(*source_);
  }
  // As a sounding device does before each sample: takes in a silence.
  source_->soundingDivisor();
}

void SilentSoundDevice::play(HandOver handOver) {
  if (handOver) {
    tone_clock::TickSchedule ahead = *schedule_;
    while (!ahead.nextIsSystemTick()) ahead.advance();
    if (handOver(origin_ + std::chrono::nanoseconds(ahead.nextTickAt()))) return;
  }
  std::unique_lock lock(lock_);
  while (!stopping_) {
    // Nobody hears these ticks: those that change nothing are slept through
    // and made at once with the next one that may, or with the run's next
    // round of its wait for room (a silence it posted takes effect then).
    const auto wakeAt = origin_ + std::chrono::nanoseconds(nextTickThatMayMatter());
    if (wake_.wait_until(lock, wakeAt, [this] { return stopping_ || runWaits_; }) && stopping_)
      return;
    runWaits_ = false;
    lock.unlock();
    tickUntil(std::chrono::steady_clock::now(), false);
    lock.lock();
  }
}

}  // namespace pitboard
