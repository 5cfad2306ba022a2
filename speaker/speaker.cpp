#include "speaker/speaker.hpp"

#include <algorithm>
#include <optional>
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
  // Rounded up: a wait for samples to be heard ends once they have been.
  return std::chrono::nanoseconds(
      (samples * 1'000'000'000 + SampleOutput::SamplesPerSecond - 1) / SampleOutput::SamplesPerSecond);
}

}  // namespace

Speaker::Speaker() : Speaker(makeSampleOutput()) {}

Speaker::Speaker(std::unique_ptr<SampleOutput> output, SpeakerOptions options)
    : shared_(std::make_shared<Shared>()),
      options_(std::move(options)),
      clock_(options_.clock != nullptr ? *options_.clock : monotonicClock()),
      ticks_(clock_.now()),
      timeline_(ticks_, output != nullptr ? OutputState::Opening : OutputState::Absent),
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
    timeline_.setOutput(OutputState::Absent);
  }
}

Speaker::~Speaker() {
  {
    Lock lock(shared_->lock);
    timeline_.silence();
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
  timeline_.requestDone();
  outputWoken_.notify_all();
  if (frequency < LowestFrequency || frequency > HighestFrequency)
    raiseFailure(failure::IllegalFunctionCall);
  const auto divisor = static_cast<std::uint16_t>(tone_clock::InputHz / frequency);
  timeline_.push({divisor, static_cast<std::uint16_t>(std::min(units + units / 2, LongestTone))});
  catchUp(lock);
}

void Speaker::silence() {
  Lock lock(shared_->lock);
  catchUp(lock);
  timeline_.silence();
  outputWoken_.notify_all();
}

void Speaker::awaitPlayedOut(const std::function<bool()>& stopRequested) {
  {
    Lock lock(shared_->lock);
    if (!timeline_.closed()) {
      advanceToNow();
      endPlaying(lock, stopRequested);
    }
  }
  letTheOpeningGo();
}

std::int64_t Speaker::currentTick() { return ticks_.tickAt(clock_.now()); }

std::uint16_t Speaker::soundedIn(std::int64_t tick) {
  const std::lock_guard lock(shared_->lock);
  advanceToNow();
  return timeline_.soundedIn(tick);
}

Speaker::Lock Speaker::awaitRoom() {
  Lock lock(shared_->lock);
  catchUp(lock);
  if (timeline_.hasRoom()) return lock;
  timeline_.awaitRoom();
  try {
    while (timeline_.request() == RequestState::Waiting) {
      lock.unlock();
      if (options_.whileWaiting) options_.whileWaiting();
      lock.lock();
      catchUp(lock);
      if (timeline_.request() != RequestState::Waiting) break;
      // Until the tick that makes room (or rings the bell), or sooner where
      // the output's opening settles, the output is heard, or the output
      // finds the room first.
      const Opening opening = shared_->opening;
      const OutputState output = timeline_.output();
      const auto until =
          std::min(ticks_.timeOf(timeline_.nextWakeTick(TicksPerRound)), clock_.now() + WaitRound);
      clock_.sleepUntil(lock, shared_->runWoken, until, [&] {
        return timeline_.request() != RequestState::Waiting || shared_->opening != opening ||
               timeline_.output() != output;
      });
      catchUp(lock);
    }
  } catch (...) {
    if (!lock.owns_lock()) lock.lock();
    timeline_.requestDone();
    outputWoken_.notify_all();
    throw;
  }
  return lock;
}

void Speaker::catchUp(Lock& lock) {
  settleTheOutput(lock);
  advanceToNow();
  if (timeline_.takeBell() && options_.ringBell) {
    lock.unlock();
    options_.ringBell();
    lock.lock();
  }
}

void Speaker::settleTheOutput(Lock& lock) {
  if (timeline_.output() != OutputState::Opening || shared_->opening == Opening::UnderWay) return;
  // The ticks until now were decided with the output still opening.
  advanceToNow();
  if (timeline_.output() != OutputState::Opening) return;  // waited for long enough
  if (shared_->opening == Opening::Failed) {
    timeline_.setOutput(OutputState::Absent);
    return;
  }
  if (!timeline_.anyToneQueued() || timeline_.closed()) return;
  // Fed at once, so that the output is heard by the first tone's tick; the
  // output's thread may ask for samples before `play` returns.
  timeline_.setOutput(OutputState::Starting);
  playback_ = Playback::Priming;
  lock.unlock();
  const bool playing = shared_->output->play(*this);
  lock.lock();
  if (!playing) {
    playback_ = Playback::Refused;
    advanceToNow();
    timeline_.setOutput(OutputState::Absent);
  }
}

void Speaker::advanceTo(std::int64_t last) {
  const RequestState before = timeline_.request();
  timeline_.advanceTo(last);
  if (before == RequestState::Waiting && timeline_.request() == RequestState::RoomHeld)
    shared_->runWoken.notify_all();
}

void Speaker::render(std::span<std::int16_t> samples) {
  Lock lock(shared_->lock);
  const auto count = static_cast<std::int64_t>(samples.size());
  if (playback_ == Playback::Priming) startHearing();
  // Until it is heard the output is fed silence as fast as it takes it: a
  // device that starts late takes what it holds and then nothing until it
  // plays. So it is, for good, once its start was given up or it is being
  // stopped.
  if (playback_ != Playback::Playing) {
    std::fill(samples.begin(), samples.end(), std::int16_t{0});
    fed_ += count;
    return;
  }
  const std::int64_t first = fed_ + sampleOffset_;
  const std::int64_t end = first + count;
  const std::int64_t lastTick = ToneTicks::tickOfSample(end - 1);
  // The ticks these samples hold are decided once their time has come and
  // the run has acted on a tick that made room for it. After the end they
  // are silent, still at their pace, so that what the output holds is what
  // it says; once it is being stopped, at once.
  const auto stopping = [this] { return playback_ == Playback::Stopping; };
  clock_.sleepUntil(lock, outputWoken_, ticks_.timeOfSample(end), stopping);
  advanceTo(std::min(lastTick, ticks_.tickAt(clock_.now())));
  if (timeline_.request() == RequestState::RoomHeld && timeline_.nextTick() <= lastTick) {
    clock_.sleepUntil(lock, outputWoken_, clock_.now() + TimeToAct, [&] {
      return timeline_.request() != RequestState::RoomHeld || timeline_.closed() || stopping();
    });
    timeline_.playOn();
    advanceTo(std::min(lastTick, ticks_.tickAt(clock_.now())));
  }
  std::int64_t tick = ToneTicks::tickOfSample(first);
  std::uint16_t divisor = timeline_.soundedIn(tick);
  for (std::int64_t sample = first; sample < end; ++sample) {
    if (ToneTicks::tickOfSample(sample) != tick) {
      tick = ToneTicks::tickOfSample(sample);
      divisor = timeline_.soundedIn(tick);  // undecided only once ended: silent
    }
    samples[static_cast<std::size_t>(sample - first)] = wave_.next(divisor);
  }
  fed_ += count;
}

void Speaker::startHearing() {
  if (timeline_.output() != OutputState::Starting) return;  // its start was given up
  const std::optional<std::int64_t> heard = shared_->output->samplesHeard();
  if (!heard) return;
  // Heard from now on: the ticks until now were decided waiting for it.
  // The next sample fed is the clock's, and is heard once what the output
  // holds has been: the tones are heard that much behind the clock.
  advanceToNow();
  if (timeline_.output() != OutputState::Starting) return;
  timeline_.setOutput(OutputState::Playing);
  playback_ = Playback::Playing;
  sampleOffset_ = ticks_.sampleAt(clock_.now()) - fed_;
  shared_->runWoken.notify_all();
}

void Speaker::endPlaying(Lock& lock, const std::function<bool()>& stopRequested) {
  timeline_.close();
  outputWoken_.notify_all();
  if (playback_ == Playback::Unplayed || playback_ == Playback::Refused ||
      playback_ == Playback::Stopping)
    return;
  const std::optional<std::int64_t> soundEnd = timeline_.lastSoundEnd();
  if (playback_ == Playback::Playing && soundEnd) {
    // Until the output has played the last sound, by its own count, in
    // short rounds so that a stop is seen at once: the score ends silent, so
    // its last change ends the last sound.
    const std::int64_t lastSound = ToneTicks::firstSampleOf(*soundEnd) - sampleOffset_;
    const auto deadline = clock_.now() + LongestPlayOut;
    for (;;) {
      const std::optional<std::int64_t> heard = shared_->output->samplesHeard();
      if ((heard && *heard >= lastSound) || (stopRequested && stopRequested())) break;
      const auto now = clock_.now();
      if (now >= deadline) break;
      const std::int64_t toHear = lastSound - heard.value_or(0);
      clock_.sleepUntil(lock, shared_->runWoken,
                        std::min({now + timeOfSamples(toHear), now + StopRound, deadline}),
                        [] { return false; });
    }
  }
  playback_ = Playback::Stopping;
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
