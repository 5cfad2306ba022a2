#include "speaker/speaker.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "runctl/run_failure.hpp"
#include "speaker/half_to_even.hpp"

namespace pitboard {

namespace {

// A duration counts ticks of the 18.2 Hz system clock, 22 units to a tick;
// a tone lasts its units and half of them again, rounded down, in tone ticks
// (33 for a duration of 1: one more than a system clock tick's 32).
constexpr float UnitsPerDuration = 22.0f;
constexpr double LongestRoundedDuration = 65535.0;
constexpr double MostUnits = 65535.0;
constexpr std::uint32_t LongestTone = 65535;  // tone ticks
constexpr int LowestFrequency = 37;
constexpr int HighestFrequency = 32767;

// The longest round of the wait for room: the run sleeps until the tick that
// makes room; the rounds give the break check its turn. Each wake-up costs
// the processor's time (with 10 ms rounds a run woke twice as often), and a
// key or a stop signal seen 25 ms late is still seen at once.
constexpr auto WaitRound = std::chrono::milliseconds(25);
// The tone ticks a round spans, rounded up (15, 25.7 ms): the look-ahead for
// room goes no further than the round's sleep.
constexpr std::int64_t TicksPerRound =
    (WaitRound.count() * tone_clock::InputHz + tone_clock::ToneTickDivisor * 1000 - 1) /
    (tone_clock::ToneTickDivisor * 1000);
// The rounds of the end's wait for the sound to be heard, in which a stop
// is looked for.
constexpr auto StopRound = std::chrono::milliseconds(20);
// After a tick that made room for a waiting request, how long the output
// waits for the run to act on it before it plays on. On the PC the run had
// until the next tone tick (1.7 ms); this allows for the run's thread woken
// late, and is well within what every output holds ahead.
constexpr auto TimeToAct = std::chrono::milliseconds(5);

// A quarter of full scale: clearly heard, not harsh.
constexpr std::int16_t Level = 8192;

std::chrono::nanoseconds timeOfSamples(std::int64_t samples) {
  return std::chrono::nanoseconds(samples * 1'000'000'000 / SampleOutput::SamplesPerSecond);
}

}  // namespace

Speaker::Speaker() : Speaker(makeSampleOutput()) {}

Speaker::Speaker(std::unique_ptr<SampleOutput> output, SpeakerOptions options)
    : shared_(std::make_shared<Shared>()),
      options_(std::move(options)),
      clock_(options_.clock != nullptr ? *options_.clock : monotonicClock()),
      ticks_(clock_.now()),
      wave_(SampleOutput::SamplesPerSecond, Level) {
  if (output == nullptr) {
    shared_->opening = Opening::Failed;
    return;
  }
  shared_->output = std::move(output);
  // The opening may take long (a sound server that never answers holds it
  // for half a minute): the thread has what it needs, should it outlive the
  // speaker.
  auto open = [shared = shared_] {
    const bool opened = shared->output->open();
    {
      const std::lock_guard lock(shared->lock);
      shared->opening = opened ? Opening::Open : Opening::Failed;
    }
    shared->runWoken.notify_all();
  };
  if (options_.openWith) {
    options_.openWith(std::move(open));
    return;
  }
  try {
    opener_ = std::thread(std::move(open));
  } catch (const std::system_error&) {
    shared_->opening = Opening::Failed;  // no thread to open it: the tones keep their time silently
  }
}

Speaker::~Speaker() {
  {
    Lock lock(shared_->lock);
    silenceQueue();
    endPlaying(lock, [] { return true; });
  }
  letTheOpeningGo();
}

void Speaker::tone(int frequency, float duration) {
  if (!(duration >= 0.0f)) raiseFailure(failure::IllegalFunctionCall);  // negative, or not a number
  if (duration == 0.0f) {
    silence();
    return;
  }
  if (roundedHalfToEven(duration) > LongestRoundedDuration)
    raiseFailure(failure::IllegalFunctionCall);
  // The product is taken in single precision, the precision of the duration.
  const float scaled = duration * UnitsPerDuration;
  const auto units = static_cast<std::uint32_t>(std::min(roundedHalfToEven(scaled), MostUnits));
  if (units == 0) return;

  Lock lock = awaitRoom();
  roomAt_.reset();
  holding_ = false;
  outputWoken_.notify_all();
  if (frequency < LowestFrequency || frequency > HighestFrequency)
    raiseFailure(failure::IllegalFunctionCall);
  const auto divisor = static_cast<std::uint16_t>(tone_clock::InputHz / frequency);
  queue_.push({divisor, static_cast<std::uint16_t>(std::min(units + units / 2, LongestTone))});
  toneQueued_ = true;
  catchUp(lock);
}

void Speaker::silence() {
  Lock lock(shared_->lock);
  catchUp(lock);
  silenceQueue();
}

void Speaker::awaitPlayedOut(const std::function<bool()>& stopRequested) {
  {
    Lock lock(shared_->lock);
    if (!ended_) {
      advanceTo(ticks_.tickAt(clock_.now()));
      silenceQueue();
      endPlaying(lock, stopRequested);
    }
  }
  letTheOpeningGo();
}

std::int64_t Speaker::currentTick() { return ticks_.tickAt(clock_.now()); }

std::uint16_t Speaker::soundedIn(std::int64_t tick) {
  const std::lock_guard lock(shared_->lock);
  advanceTo(ticks_.tickAt(clock_.now()));
  return tick < nextTick_ ? scoreAt(tick) : 0;
}

Speaker::Lock Speaker::awaitRoom() {
  Lock lock(shared_->lock);
  catchUp(lock);
  if (queue_.hasRoom()) return lock;
  requestWaiting_ = true;
  try {
    while (!roomAt_) {
      lock.unlock();
      if (options_.whileWaiting) options_.whileWaiting();
      lock.lock();
      catchUp(lock);
      if (roomAt_) break;
      // Until the tick that makes room (or rings the bell), or sooner where
      // the output's opening settles or the output finds the room first.
      const Opening before = shared_->opening;
      const auto until = std::min(ticks_.timeOf(nextWakeTick()), clock_.now() + WaitRound);
      clock_.sleepUntil(lock, shared_->runWoken, until,
                        [&] { return roomAt_.has_value() || shared_->opening != before; });
      catchUp(lock);
    }
  } catch (...) {
    if (!lock.owns_lock()) lock.lock();
    requestWaiting_ = false;
    roomAt_.reset();
    holding_ = false;
    outputWoken_.notify_all();
    throw;
  }
  requestWaiting_ = false;
  return lock;
}

void Speaker::catchUp(Lock& lock) {
  if (toneQueued_ && !playTried_ && !ended_ && shared_->opening == Opening::Open)
    startPlaying(lock);
  advanceTo(ticks_.tickAt(clock_.now()));
  if (bellDue_) {
    bellDue_ = false;
    if (options_.ringBell) {
      lock.unlock();
      options_.ringBell();
      lock.lock();
    }
  }
}

void Speaker::startPlaying(Lock& lock) {
  playTried_ = true;
  // The output plays from the first tick not yet decided: the tone that
  // waited for it is heard whole.
  playFromSample_ = ToneTicks::firstSampleOf(nextTick_);
  lock.unlock();
  const std::int64_t held = shared_->output->latencySamples();
  lock.lock();
  playLead_ = held;
  // The output's thread may find the first tone starting before `play`
  // returns: it rings no bell for it.
  playing_ = true;
  lock.unlock();
  const bool playing = shared_->output->play(*this);
  lock.lock();
  playing_ = playing;
}

std::int64_t Speaker::nextWakeTick() const {
  // An idle queue starts by the start rule and makes no room before it
  // does; where no output plays, the bell rings as its first tone starts.
  // Once started it runs until it has room, whatever the tick.
  std::int64_t tick = nextTick_;
  if (queue_.idle()) {
    tick = earliestStart(tick);
    if (!firstToneTick_ && !playing_) return tick;
  }
  ToneQueue ahead = queue_;
  for (const std::int64_t last = tick + TicksPerRound; tick < last; ++tick) {
    ahead.tick(true);
    if (ahead.hasRoom()) return tick;
  }
  return tick;
}

void Speaker::advanceTo(std::int64_t last) {
  while (nextTick_ <= last && !holding_ && !ended_) {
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
      bellDue_ = !playing_;
    }
    if (requestWaiting_ && !roomAt_ && !hadRoom && queue_.hasRoom()) {
      roomAt_ = tick;
      holding_ = true;
      shared_->runWoken.notify_all();
    }
  }
}

bool Speaker::mayStart(std::int64_t tick, bool systemTick) {
  if (startAllowed_) return systemTick;
  // The first tone waits for an output still opening, from the system
  // clock's tick on which it would start: it starts as soon as the output
  // is open, or at the next system clock tick, silently.
  if (startHeldSince_ < 0) {
    if (!systemTick) return false;
    startHeldSince_ = tick;
  }
  if (shared_->opening == Opening::UnderWay &&
      tick < startHeldSince_ + tone_clock::ToneTicksPerSystemTick)
    return false;
  startAllowed_ = true;
  return true;
}

std::int64_t Speaker::earliestStart(std::int64_t tick) const {
  // As mayStart: held for the opening, from the tick the hold ends or the
  // output is open; otherwise on the system clock's next tick, 55 ms away
  // at most.
  if (!startAllowed_ && startHeldSince_ >= 0)
    return shared_->opening == Opening::UnderWay
               ? std::max(tick, startHeldSince_ + tone_clock::ToneTicksPerSystemTick)
               : tick;
  while (!ticks_.isSystemTick(tick)) ++tick;
  return tick;
}

void Speaker::silenceQueue() {
  queue_.silence();
  // A hold for the opening was the silenced tone's: the next one waits for
  // its own system clock tick.
  if (!startAllowed_) startHeldSince_ = -1;
  roomAt_.reset();
  holding_ = false;
  if (score_.back().second != 0) score_.emplace_back(nextTick_, 0);
  outputWoken_.notify_all();
}

std::uint16_t Speaker::scoreAt(std::int64_t tick) const {
  const auto after =
      std::upper_bound(score_.begin(), score_.end(), tick,
                       [](std::int64_t t, const auto& change) { return t < change.first; });
  return after == score_.begin() ? 0 : std::prev(after)->second;
}

void Speaker::render(std::span<std::int16_t> samples) {
  Lock lock(shared_->lock);
  const auto count = static_cast<std::int64_t>(samples.size());
  // The first buffers wait for the first tone's start, rather than feed the
  // output silence until then; they are then made at once from the ticks
  // already decided, as many as the output holds, so that it plays on
  // without a gap.
  if (!rendered_) {
    awaitTheFirstTone(lock);
    const std::int64_t from =
        firstToneTick_ ? std::max(playFromSample_, ToneTicks::firstSampleOf(*firstToneTick_))
                       : playFromSample_;
    rendered_ = std::min(ticks_.sampleAt(clock_.now()) - std::max(count, playLead_), from);
  }
  handedOver_ = *rendered_;
  if (ended_) shared_->runWoken.notify_all();  // the end waits for it
  const std::int64_t end = *rendered_ + count;
  const std::int64_t lastTick = ToneTicks::tickOfSample(end - 1);
  // The ticks these samples hold are decided once their time has come and
  // the run has acted on a tick that made room for it.
  // After the end they are silent, still at their pace, so that what the
  // output holds is what it says; once it is being stopped, at once.
  clock_.sleepUntil(lock, outputWoken_, ticks_.timeOfSample(end), [this] { return stopping_; });
  advanceTo(std::min(lastTick, ticks_.tickAt(clock_.now())));
  if (holding_ && nextTick_ <= lastTick) {
    clock_.sleepUntil(lock, outputWoken_, clock_.now() + TimeToAct,
                      [this] { return !holding_ || ended_ || stopping_; });
    holding_ = false;
    advanceTo(std::min(lastTick, ticks_.tickAt(clock_.now())));
  }
  std::int64_t tick = ToneTicks::tickOfSample(*rendered_);
  std::uint16_t divisor = tick < nextTick_ ? scoreAt(tick) : 0;
  for (std::int64_t sample = *rendered_; sample < end; ++sample) {
    if (ToneTicks::tickOfSample(sample) != tick) {
      tick = ToneTicks::tickOfSample(sample);
      divisor = tick < nextTick_ ? scoreAt(tick) : 0;  // undecided only once ended: silent
    }
    samples[static_cast<std::size_t>(sample - *rendered_)] = wave_.next(divisor);
  }
  rendered_ = end;
}

void Speaker::awaitTheFirstTone(Lock& lock) {
  for (;;) {
    advanceTo(ticks_.tickAt(clock_.now()));
    if (firstToneTick_ || ended_ || stopping_ || holding_ || queue_.waitingTones() == 0) return;
    clock_.sleepUntil(lock, outputWoken_, ticks_.timeOf(earliestStart(nextTick_)),
                      [this] { return ended_ || stopping_ || queue_.waitingTones() == 0; });
  }
}

void Speaker::endPlaying(Lock& lock, const std::function<bool()>& stopRequested) {
  ended_ = true;
  outputWoken_.notify_all();
  if (!playing_) return;
  playing_ = false;
  const auto stopping = [&] { return stopRequested && stopRequested(); };
  // In short rounds, so that a stop is seen at once.
  const auto waitUntil = [&](ToneClock::Time until, const std::function<bool()>& done) {
    while (!done() && !stopping() && clock_.now() < until)
      clock_.sleepUntil(lock, shared_->runWoken, std::min(until, clock_.now() + StopRound), done);
    return done() && !stopping();
  };
  const auto deadline = clock_.now() + LongestPlayOut;
  // Until the output has taken the last sound, then for as long as what it
  // still holds takes to play.
  // The score ends silent, so its last change ends the last sound.
  const std::int64_t soundEnd = ToneTicks::firstSampleOf(score_.back().first);
  if (score_.size() > 1 && waitUntil(deadline, [&] { return handedOver_ >= soundEnd; })) {
    const std::int64_t takenSince = handedOver_ - soundEnd;
    lock.unlock();
    const std::int64_t held = shared_->output->latencySamples();
    lock.lock();
    waitUntil(std::min(clock_.now() + timeOfSamples(held - takenSince), deadline),
              [] { return false; });
  }
  stopping_ = true;
  outputWoken_.notify_all();
  lock.unlock();
  shared_->output->stop();
  lock.lock();
}

void Speaker::letTheOpeningGo() {
  if (!opener_.joinable()) return;
  // Nobody waits for the opening any more. An output that may not be left
  // opening (the process's end would meet it) is waited for.
  if (!shared_->output->mayEndWhileOpening()) {
    opener_.join();
    return;
  }
  shared_->output->abandon();
  opener_.detach();
}

}  // namespace pitboard
