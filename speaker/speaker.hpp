#pragma once
// The speaker: tones requested by the run, played in the background from a
// queue while the run goes on, cut off when the run ends.
//
// One clock sets the tones' time: the speaker's. The run's side advances the
// tone queue by it, tick after tick, whenever it calls on the speaker; the
// system's sound output, opened on a thread of its own from the speaker's
// making, plays the ticks already decided, a little behind the clock, and
// waits for the run (a short while at most) where the run has still to act
// on a tick. The run never waits for the output: a sound output that stops
// answering leaves the tones their time, silently; without an output they
// keep it the same way.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "platform/sound/sample_output.hpp"
#include "speaker/square_wave.hpp"
#include "speaker/tone_clock.hpp"
#include "speaker/tone_queue.hpp"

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

  // The end of the run: silence, then, where an output plays, a wait until
  // what sounded has been heard, at most LongestPlayOut, and none once
  // `stopRequested` holds; the output is stopped.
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
  using Lock = std::unique_lock<std::mutex>;

  // The output's thread.
  void render(std::span<std::int16_t> samples) override;
  void awaitTheFirstTone(Lock& lock);

  // The run's side, with the lock held.
  Lock awaitRoom();
  void catchUp(Lock& lock);
  void startPlaying(Lock& lock);
  std::int64_t nextWakeTick() const;
  void endPlaying(Lock& lock, const std::function<bool()>& stopRequested);
  void letTheOpeningGo();

  // Either side, with the lock held: the tone timer's ticks up to `last`,
  // stopping at one that makes room for the waiting request.
  void advanceTo(std::int64_t last);
  bool mayStart(std::int64_t tick, bool systemTick);
  // The first tick from `tick` on in which an idle speaker may start.
  std::int64_t earliestStart(std::int64_t tick) const;
  void silenceQueue();
  std::uint16_t scoreAt(std::int64_t tick) const;

  std::shared_ptr<Shared> shared_;
  SpeakerOptions options_;
  ToneClock& clock_;
  const ToneTicks ticks_;
  std::thread opener_;
  std::condition_variable outputWoken_;  // the output's thread's sleeps, under the lock

  // Under the lock.
  ToneQueue queue_;
  std::int64_t nextTick_ = 0;  // the ticks before it are decided
  // Where the divisor sounding changed: (tick, divisor), in order.
  std::vector<std::pair<std::int64_t, std::uint16_t>> score_{{0, 0}};
  bool requestWaiting_ = false;
  std::optional<std::int64_t> roomAt_;  // made for the waiting request, not yet acted on
  bool holding_ = false;                // the ticks stop at roomAt_ until the run acts
  bool toneQueued_ = false;
  std::optional<std::int64_t> firstToneTick_;
  bool startAllowed_ = false;  // the first tone no longer waits for the output
  std::int64_t startHeldSince_ = -1;
  bool playTried_ = false;
  bool playing_ = false;
  bool bellDue_ = false;
  bool ended_ = false;                    // silent from now on, for good
  bool stopping_ = false;                 // the output is being stopped
  std::int64_t playFromSample_ = 0;       // the renderer's earliest sample
  std::int64_t playLead_ = 0;             // what the output holds once playing
  std::optional<std::int64_t> rendered_;  // the renderer's next sample, once it began
  std::int64_t handedOver_ = 0;           // samples the output has taken
  SquareWave wave_;
};

}  // namespace pitboard
