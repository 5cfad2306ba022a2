#include "speaker/speaker.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <system_error>
#include <thread>
#include <utility>

#include "runctl/run_failure.hpp"
#include "speaker/half_to_even.hpp"
#include "speaker/tone_clock.hpp"

namespace pitboard {

namespace {

// A duration counts ticks of the 18.2 Hz system clock, 22 units to a tick;
// a tone lasts one and a half tone ticks a unit (33 for a duration of 1).
constexpr float UnitsPerDuration = 22.0f;
constexpr double LongestRoundedDuration = 65535.0;
constexpr double MostUnits = 65535.0;
constexpr std::uint32_t LongestTone = 65535;  // tone ticks
constexpr int LowestFrequency = 37;
constexpr int HighestFrequency = 32767;

// The longest round of the wait for room: the device wakes the run at once
// when a tick makes room; the rounds only give the break check its turn.
constexpr auto WaitRound = std::chrono::milliseconds(10);

// The queue knows of a request waiting for room for as long as it waits,
// also when what runs while waiting ends the run.
class WaitingRequest {
 public:
  explicit WaitingRequest(ToneQueue& queue) : queue_(queue) { queue_.startWaiting(); }
  ~WaitingRequest() { queue_.stopWaiting(); }
  WaitingRequest(const WaitingRequest&) = delete;
  WaitingRequest& operator=(const WaitingRequest&) = delete;

 private:
  ToneQueue& queue_;
};

}  // namespace

Speaker::Speaker() : Speaker(makeSoundDevice()) {}

Speaker::Speaker(std::unique_ptr<SoundDevice> device, std::function<void()> whileWaiting,
                 std::function<void()> ringBell)
    : device_(std::move(device)),
      whileWaiting_(std::move(whileWaiting)),
      ringBell_(std::move(ringBell)) {}

Speaker::~Speaker() = default;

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

  awaitRoom();
  if (frequency < LowestFrequency || frequency > HighestFrequency)
    raiseFailure(failure::IllegalFunctionCall);

  const std::uint32_t length = std::min(units + units / 2, LongestTone);
  if (clockless_) {
    passSilently(length);
    return;
  }
  const auto divisor = static_cast<std::uint16_t>(tone_clock::InputHz / frequency);
  queue_.push({divisor, static_cast<std::uint16_t>(length)});
  if (!deviceStarted_) {
    deviceStarted_ = true;
    try {
      device_->start(queue_);
    } catch (const std::system_error&) {
      // Not even the silent clock's thread could be had: the tones' time
      // passes on the run's own thread instead.
      clockless_ = true;
      queue_.silence();
      passSilently(length);
    }
  }
}

void Speaker::passSilently(std::uint32_t length) {
  silentUntil_ = std::max(silentUntil_, std::chrono::steady_clock::now()) +
                 std::chrono::nanoseconds(1'000'000'000LL * tone_clock::ToneTickDivisor /
                                          tone_clock::InputHz) *
                     length;
}

void Speaker::silence() { queue_.silence(); }

void Speaker::awaitPlayedOut() {
  queue_.silence();
  if (deviceStarted_ && !deviceFinished_) device_->finish();
  deviceFinished_ = true;
}

void Speaker::awaitRoom() {
  if (clockless_) {
    // There is room once the tone before has had its time.
    while (std::chrono::steady_clock::now() < silentUntil_) {
      if (whileWaiting_) whileWaiting_();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return;
  }
  ringBellIfSilent();
  if (queue_.hasRoom()) return;
  const WaitingRequest waiting(queue_);
  while (!queue_.hasRoom()) {
    if (whileWaiting_) whileWaiting_();
    ringBellIfSilent();
    if (!queue_.hasRoom()) device_->awaitTicks(queue_, WaitRound);
  }
}

void Speaker::ringBellIfSilent() {
  // The bell stands in for the tones once they would have begun to sound;
  // the device has settled by then whether they are heard.
  if (!ringBell_ || !queue_.toneHasStarted() || device_->audible()) return;
  const auto ring = std::move(ringBell_);
  ringBell_ = nullptr;
  ring();
}

}  // namespace pitboard
