#pragma once
// The speaker: tones requested by the run, played in the background from a
// queue while the run goes on, cut off when the run ends.
//
// One clock sets the tones' time: the speaker's. The run's side advances the
// tone timeline by it, tick after tick, whenever it calls on the speaker;
// the system's sound output, opened on a thread of its own from the
// speaker's making, plays the ticks already decided, a little behind the
// clock, and waits for the run (a short while at most) where the run has
// still to act on a tick. The first tone waits for the output to be heard
// (a device woken from idle starts late), a bounded while; after that the
// run never waits for the output: one that stops answering leaves the tones
// their time, silently; without an output they keep it the same way.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include "platform/sound/sample_output.hpp"
#include "speaker/square_wave.hpp"
#include "speaker/tone_clock.hpp"
#include "speaker/tone_timeline.hpp"

namespace pitboard {

struct SpeakerOptions {
  // Runs on every round of a tone request's wait for room (the break check
  // goes there); it may throw to end the run.
  std::function<void()> whileWaiting;
  // Rings the terminal's bell: once, as the first tone starts, where no
  // sound output plays it.
  std::function<void()> ringBell;
  // The tones' clock; the monotonic clock unless a test gives its own.
  ToneClock* clock = nullptr;
  // Runs the output's opening; by default on a thread of its own, started
  // with the speaker. A test may run it when it likes, on its own thread.
  std::function<void(std::function<void()> open)> openWith;
};

class Speaker final : private SampleSource {
 public:
  // The sound output of this build.
  Speaker();
  // `output` may be null: the tones keep their time silently.
  explicit Speaker(std::unique_ptr<SampleOutput> output, SpeakerOptions options = {});
  ~Speaker() override;

  Speaker(const Speaker&) = delete;
  Speaker& operator=(const Speaker&) = delete;

  // Queues a tone of `frequency` Hz lasting `duration` ticks of the 18.2 Hz
  // system clock and returns without waiting for it to sound, after waiting
  // for room in the queue if need be. A duration of 0 silences the speaker.
  // Failure 5 "Illegal function call" for a negative duration or one that
  // rounds to 65536 or more, at once; for a frequency outside 37 to 32767
  // once there is room, as on the PC. A duration too short to make a unit
  // (a 44th or less) queues nothing and checks nothing more.
  void tone(int frequency, float duration);

  // All sound stops at once; tones not yet sounded are dropped.
  void silence();

  // The end of the run: silence, then, where an output is heard, a wait
  // until it has played the last sound, by its own count, at most
  // LongestPlayOut, and none once `stopRequested` holds; the output is
  // stopped.
  void awaitPlayedOut(const std::function<bool()>& stopRequested = {});
  static constexpr auto LongestPlayOut = std::chrono::milliseconds(100);

  // What the tone timer has decided so far, for tests: the tick the clock
  // stands in (tick 0 is the first at or after the speaker's making), and
  // the divisor sounding in a tick up to it (0: off).
  std::int64_t currentTick();
  std::uint16_t soundedIn(std::int64_t tick);

 private:
  enum class Opening { UnderWay, Open, Failed };
  // What the opening's thread shares with the speaker, which it may outlive.
  struct Shared {
    std::mutex lock;
    std::condition_variable runWoken;  // the run's side's sleeps
    Opening opening = Opening::UnderWay;
    std::unique_ptr<SampleOutput> output;
  };
  enum class Playback {
    Unplayed,  // not asked to play yet
    Priming,   // fed silence until it is heard
    Playing,   // heard: fed the decided ticks, a little behind the clock
    Refused,   // it could not play
    Stopping,  // being stopped: asked for nothing more
  };
  using Lock = std::unique_lock<std::mutex>;

  // The output's thread.
  void render(std::span<std::int16_t> samples) override;
  void startHearing();

  // The run's side, with the lock held.
  Lock awaitRoom();
  void catchUp(Lock& lock);
  void settleTheOutput(Lock& lock);
  void endPlaying(Lock& lock, const std::function<bool()>& stopRequested);
  void letTheOpeningGo();

  // Either side, with the lock held: the timeline up to `last`, the run
  // woken where a tick made room for it.
  void advanceTo(std::int64_t last);
  void advanceToNow() { advanceTo(ticks_.tickAt(clock_.now())); }

  std::shared_ptr<Shared> shared_;
  SpeakerOptions options_;
  ToneClock& clock_;
  const ToneTicks ticks_;
  std::thread opener_;
  std::condition_variable outputWoken_;  // the output's thread's sleeps, under the lock

  // Under the lock.
  ToneTimeline timeline_;
  Playback playback_ = Playback::Unplayed;
  std::int64_t fed_ = 0;           // samples the output was given
  std::int64_t sampleOffset_ = 0;  // the speaker's sample less the output's, once heard
  SquareWave wave_;
};

}  // namespace pitboard
