#pragma once
// The speaker: tones requested by the run, played in the background from a
// queue while the run goes on, cut off when the run ends.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "speaker/sound_device.hpp"
#include "speaker/tone_queue.hpp"

namespace pitboard {

class Speaker {
 public:
  // The sound device of this build, nothing run while waiting.
  Speaker();
  // `whileWaiting` runs on every round of a tone request's wait for room in
  // the queue (the break check goes there); it may throw to end the run.
  // `ringBell`, where given, rings the terminal's bell: once, when the first
  // tone starts, where the device plays silently. The device starts playing
  // at the first tone request, not here.
  explicit Speaker(std::unique_ptr<SoundDevice> device, std::function<void()> whileWaiting = {},
                   std::function<void()> ringBell = {});
  ~Speaker();

  Speaker(const Speaker&) = delete;
  Speaker& operator=(const Speaker&) = delete;

  // Queues a tone of `frequency` Hz lasting `duration` ticks of the 18.2 Hz
  // system clock and returns without waiting for it to sound, after waiting
  // for room in the queue if need be. A duration of 0 silences the speaker.
  // Failure 5 "Illegal function call" for a negative duration or one of
  // 65536 or more, and for a frequency outside 37 to 32767.
  void tone(int frequency, float duration);

  // All sound stops at once; tones not yet sounded are dropped.
  void silence();

  // The end of the run, after silence: lets the sound already played reach
  // the listener, then closes the sound device. Anything still queued is
  // dropped first. Returns at once when no tone was ever requested.
  void awaitPlayedOut();

 private:
  void awaitRoom();
  // Where no sound device could be started: the tone's time, `length` tone
  // ticks, is to pass before the next tone.
  void passSilently(std::uint32_t length);
  void ringBellIfSilent();

  // The queue outlives the device, which plays it until it is finished.
  ToneQueue queue_;
  std::unique_ptr<SoundDevice> device_;
  std::function<void()> whileWaiting_;
  std::function<void()> ringBell_;
  bool deviceStarted_ = false;
  bool deviceFinished_ = false;
  bool clockless_ = false;
  std::chrono::steady_clock::time_point silentUntil_{};
};

}  // namespace pitboard
