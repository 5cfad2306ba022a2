// The speaker through SDL's audio output. The tone timer ticks inside the
// audio callback, counted in samples of the device's own clock, so what is
// heard is exactly what the queue plays; where no device can be opened the
// queue plays silently from the monotonic clock instead.

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

#include "platform/quiet_standard_error.hpp"
#include "platform/silent_sound_device.hpp"
#include "platform/sound_device.hpp"
#include "platform/square_wave.hpp"
#include "platform/time_to_act.hpp"
#include "platform/tone_clock.hpp"

namespace pitboard {

namespace {

constexpr int SamplesPerSecond = 48000;
// A quarter of full scale: clearly heard, not harsh.
constexpr std::int16_t Level = 8192;
// About 11 ms a callback: what sound servers and cards take without gaps.
// What is heard does not hang on it: the tone ticks are counted in samples,
// and the run acts on room at the very sample where it was made.
constexpr int BufferSamples = 512;
// After the last sound has been made, buffers to be made before the device
// may close: they push it through SDL's buffers and a sound server's.
constexpr std::int64_t PlayOutBuffers = 5;
// The longest wait for them, should the device have stopped asking.
constexpr auto LongestPlayOut = std::chrono::milliseconds(250);

void discardLogMessage(void*, int, SDL_LogPriority, const char*) {}

class SdlSoundDevice final : public SoundDevice {
 public:
  SdlSoundDevice() = default;
  ~SdlSoundDevice() override { close(); }

  SdlSoundDevice(const SdlSoundDevice&) = delete;
  SdlSoundDevice& operator=(const SdlSoundDevice&) = delete;

  void start(ToneSource& source) override {
    if (source_ != nullptr) return;
    source_ = &source;
    if (open()) return;
    silent_ = std::make_unique<SilentSoundDevice>();
    silent_->start(source);
  }

  void finish() override {
    if (silent_) {
      silent_->finish();
      return;
    }
    if (device_ == 0) return;
    const std::int64_t target = rendered_.load(std::memory_order_acquire) + PlayOutBuffers * bufferSamples_;
    const auto deadline = std::chrono::steady_clock::now() + LongestPlayOut;
    while (rendered_.load(std::memory_order_acquire) < target && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    close();
  }

 private:
  bool open() {
    const QuietStandardError whileLookingForADevice;
    // The program has a terminal and signals of its own: SDL takes neither.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "pitboard");
    // A missing sound device is no news to the user of this program.
    SDL_LogSetOutputFunction(discardLogMessage, nullptr);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;

    SDL_AudioSpec wanted{};
    wanted.freq = SamplesPerSecond;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = BufferSamples;
    wanted.callback = &SdlSoundDevice::fill;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    // No changes allowed: SDL converts to the device's own format, and the
    // callback always makes 16-bit mono samples at 48000 Hz.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device_ == 0) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return false;
    }
    bufferSamples_ = obtained.samples;
    SDL_PauseAudioDevice(device_, 0);
    return true;
  }

  void close() {
    if (device_ == 0) return;
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  static void SDLCALL fill(void* self, Uint8* stream, int bytes) {
    static_cast<SdlSoundDevice*>(self)->render(static_cast<std::int16_t*>(static_cast<void*>(stream)),
                                               bytes / static_cast<int>(sizeof(std::int16_t)));
  }

  // On SDL's audio thread.
  void render(std::int16_t* samples, int count) {
    if (!schedule_)
      schedule_.emplace(tone_clock::scheduleFrom(std::chrono::steady_clock::now(), SamplesPerSecond));
    for (int i = 0; i < count; ++i) {
      while (schedule_->nextTickAt() <= sample_) {
        const bool runGoesAhead = source_->tick(schedule_->nextIsSystemTick());
        schedule_->advance();
        // This callback runs ahead of what is heard: the next sample waits
        // for what the run does now (a silence, say).
        if (runGoesAhead) awaitTheRun(*source_);
      }
      samples[i] = wave_.next(source_->soundingDivisor());
      ++sample_;
    }
    rendered_.store(sample_, std::memory_order_release);
  }

  ToneSource* source_ = nullptr;
  SDL_AudioDeviceID device_ = 0;
  int bufferSamples_ = BufferSamples;
  std::unique_ptr<SilentSoundDevice> silent_;  // where no device could be opened

  // The audio thread's own, from the first callback on.
  std::optional<tone_clock::TickSchedule> schedule_;
  std::int64_t sample_ = 0;
  SquareWave wave_{SamplesPerSecond, Level};
  // Samples made so far, for the play-out at the end.
  std::atomic<std::int64_t> rendered_{0};
};

}  // namespace

std::unique_ptr<SoundDevice> makeSoundDevice() { return std::make_unique<SdlSoundDevice>(); }

}  // namespace pitboard
