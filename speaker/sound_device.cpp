#include "speaker/sound_device.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/sound/sample_output.hpp"
#include "speaker/sample_renderer.hpp"
#include "speaker/silent_sound_device.hpp"
#include "speaker/tone_queue.hpp"

namespace pitboard {

namespace {

// The longest the end of the run waits for the last sound to be played,
// should the device have stopped asking for samples.
constexpr auto LongestPlayOut = std::chrono::milliseconds(250);

// A playing device that asks for no samples for this long, while the run
// waits for the ticks they hold, has stalled (a sound server that stopped
// answering): the tones go on silently. Far longer than any device's
// buffer, and than a sound card waking from its sleep.
constexpr auto LongestStall = std::chrono::milliseconds(500);

// The output being opened on a thread of its own. Shared with that thread,
// which may outlive the device: an output that never answers is left to it
// until the process ends.
struct Opening {
  enum class State { Opening, Open, Failed };

  explicit Opening(std::unique_ptr<SampleOutput> opened) : output(std::move(opened)) {}

  // Until `until`, or until the device no longer waits for it: whether the
  // output is open and still wanted.
  bool openBy(std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(mutex);
    settled.wait_until(lock, until, [this] { return state != State::Opening || givenUp; });
    return state == State::Open && !givenUp;
  }
  void settle(State result) {
    {
      const std::lock_guard lock(mutex);
      state = result;
    }
    settled.notify_all();
  }
  void giveUp() {
    {
      const std::lock_guard lock(mutex);
      givenUp = true;
    }
    settled.notify_all();
  }

  const std::unique_ptr<SampleOutput> output;
  std::mutex mutex;
  std::condition_variable settled;
  State state = State::Opening;
  bool givenUp = false;  // the run is ending: nobody waits for the output any more
};

// Plays through the system's sound output where it is open by the first
// tick, otherwise silently from the monotonic clock with the same timing.
class OutputOrSilence final : public SoundDevice {
 public:
  explicit OutputOrSilence(std::unique_ptr<SampleOutput> output) {
    if (output == nullptr) return;
    opening_ = std::make_shared<Opening>(std::move(output));
    try {
      std::thread([opening = opening_] {
        opening->settle(opening->output->open() ? Opening::State::Open : Opening::State::Failed);
      }).detach();
    } catch (const std::system_error&) {
      opening_->settle(Opening::State::Failed);
    }
  }
  ~OutputOrSilence() override { finish(); }

  OutputOrSilence(const OutputOrSilence&) = delete;
  OutputOrSilence& operator=(const OutputOrSilence&) = delete;

  void start(ToneSource& source) override {
    if (renderer_) return;
    const auto origin = std::chrono::steady_clock::now();
    source_ = &source;
    renderer_.emplace(source, origin);
    // Mostly the output is open by now, the run's work before its tones
    // having taken longer than the opening.
    if (playsBy(origin)) return;
    // Otherwise the silent clock waits for it until the first tick.
    silent_.start(source, origin, [this](std::chrono::steady_clock::time_point firstTick) {
      return playsBy(firstTick);
    });
  }

  void awaitTicks(ToneQueue& queue, std::chrono::nanoseconds longest) override {
    if (playing_.load(std::memory_order_acquire) && !stalled()) {
      queue.awaitRoom(std::chrono::steady_clock::now() + longest);
      return;
    }
    silent_.awaitTicks(queue, longest);
  }

  bool audible() const override { return playing_.load(std::memory_order_acquire); }

  void finish() override {
    if (opening_) {
      opening_->giveUp();
      opening_->output->abandon();
    }
    silent_.finish();
    if (playing_.load(std::memory_order_acquire) && !stopped_) {
      awaitPlayedOut(std::chrono::steady_clock::now() + LongestPlayOut);
      opening_->output->stop();
      stopped_ = true;
    }
  }

 private:
  // Whether the output has stalled while it plays; where it has, the silent
  // clock has taken its place. On the run's thread, between the rounds of a
  // wait for room.
  bool stalled() {
    const auto now = std::chrono::steady_clock::now();
    const std::uint64_t asked = renderer_->buffersAskedFor();
    if (asked != buffersAsked_ || !askedSince_) {
      buffersAsked_ = asked;
      askedSince_ = now;
      return false;
    }
    if (now - *askedSince_ < LongestStall) return false;
    // From the moment the output is stopped the renderer is not called, so
    // the silent clock is the only one to tick.
    opening_->output->stop();
    stopped_ = true;
    playing_.store(false, std::memory_order_release);
    silent_.takeOver(*source_);
    return true;
  }

  // Until the last sounding sample has been heard: handed over, and then
  // played out of what the output still holds. Counted in real time from
  // the moment it was handed over, so that a device that takes samples
  // faster or slower for a while (catching up after a stall) is waited for
  // as long as its own count says.
  void awaitPlayedOut(std::chrono::steady_clock::time_point deadline) {
    const std::optional<std::int64_t> silenceHandedOver = renderer_->awaitSoundHandedOver(deadline);
    if (!silenceHandedOver) return;
    const std::int64_t stillHeld = opening_->output->latencySamples() - *silenceHandedOver;
    if (stillHeld <= 0) return;
    const auto heardAt =
        std::chrono::steady_clock::now() +
        std::chrono::nanoseconds(stillHeld * 1'000'000'000 / SampleOutput::SamplesPerSecond);
    std::this_thread::sleep_until(std::min(heardAt, deadline));
  }

  // Whether the output, open by `until`, now plays the renderer. Asked at
  // the start and, where the output was still opening, on the silent clock's
  // thread before its first tick; the output is told to play only once.
  bool playsBy(std::chrono::steady_clock::time_point until) {
    if (!opening_ || playTried_ || !opening_->openBy(until)) return false;
    playTried_ = true;
    if (!opening_->output->play(*renderer_)) return false;
    playing_.store(true, std::memory_order_release);
    return true;
  }

  std::shared_ptr<Opening> opening_;        // none without an output
  std::optional<SampleRenderer> renderer_;  // what the output plays, once started
  SilentSoundDevice silent_;                // until the output plays, or instead of it
  std::atomic<bool> playing_{false};
  bool playTried_ = false;
  bool stopped_ = false;
  ToneSource* source_ = nullptr;  // once started
  // The run's own: the device's progress as last seen while the run waited.
  std::uint64_t buffersAsked_ = 0;
  std::optional<std::chrono::steady_clock::time_point> askedSince_;
};

}  // namespace

std::unique_ptr<SoundDevice> soundDeviceFor(std::unique_ptr<SampleOutput> output) {
  return std::make_unique<OutputOrSilence>(std::move(output));
}

std::unique_ptr<SoundDevice> makeSoundDevice() { return soundDeviceFor(makeSampleOutput()); }

}  // namespace pitboard
