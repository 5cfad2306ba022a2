// The speaker through SDL's audio output. The tone timer ticks inside the
// audio callback, counted in samples of the device's own clock, so what is
// heard is exactly what the queue plays; where no device can be opened the
// queue plays silently from the monotonic clock instead.

#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

#include "platform/quiet_standard_error.hpp"
#include "platform/sample_renderer.hpp"
#include "platform/sound_output.hpp"

namespace pitboard {

namespace {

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

class SdlSoundOutput final : public SoundOutput {
 public:
  SdlSoundOutput() = default;
  ~SdlSoundOutput() override { close(); }

  SdlSoundOutput(const SdlSoundOutput&) = delete;
  SdlSoundOutput& operator=(const SdlSoundOutput&) = delete;

  bool open(ToneSource& source) override {
    renderer_.emplace(source);
    const QuietStandardError whileLookingForADevice;
    // The program has a terminal and signals of its own: SDL takes neither.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "pitboard");
    // A missing sound device is no news to the user of this program.
    SDL_LogSetOutputFunction(discardLogMessage, nullptr);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;

    SDL_AudioSpec wanted{};
    wanted.freq = SampleRenderer::SamplesPerSecond;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = BufferSamples;
    wanted.callback = &SdlSoundOutput::fill;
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

  void playOutAndClose() override {
    const std::int64_t target = renderer_->rendered() + PlayOutBuffers * bufferSamples_;
    const auto deadline = std::chrono::steady_clock::now() + LongestPlayOut;
    while (renderer_->rendered() < target && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    close();
  }

 private:
  void close() {
    if (device_ == 0) return;
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  // On SDL's audio thread.
  static void SDLCALL fill(void* self, Uint8* stream, int bytes) {
    static_cast<SdlSoundOutput*>(self)->renderer_->render(static_cast<std::int16_t*>(static_cast<void*>(stream)),
                                                          bytes / static_cast<int>(sizeof(std::int16_t)));
  }

  std::optional<SampleRenderer> renderer_;
  SDL_AudioDeviceID device_ = 0;
  int bufferSamples_ = BufferSamples;
};

}  // namespace

std::unique_ptr<SoundDevice> makeSoundDevice() { return soundDeviceOrSilence(std::make_unique<SdlSoundOutput>()); }

}  // namespace pitboard
