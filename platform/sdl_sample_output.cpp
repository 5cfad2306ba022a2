// Samples through SDL's audio output, made in SDL's audio callback.

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <thread>

#include "platform/quiet_standard_error.hpp"
#include "platform/sample_output.hpp"

namespace pitboard {

namespace {

// About 11 ms a callback: what sound servers and cards take without gaps.
constexpr int BufferSamples = 512;
// After the last sound has been made, buffers to be made before the device
// may close: they push it through SDL's buffers and a sound server's.
constexpr std::int64_t PlayOutBuffers = 5;
// The longest wait for them, should the device have stopped asking.
constexpr auto LongestPlayOut = std::chrono::milliseconds(250);

void discardLogMessage(void*, int, SDL_LogPriority, const char*) {}

class SdlSampleOutput final : public SampleOutput {
 public:
  SdlSampleOutput() = default;
  ~SdlSampleOutput() override { close(); }

  SdlSampleOutput(const SdlSampleOutput&) = delete;
  SdlSampleOutput& operator=(const SdlSampleOutput&) = delete;

  bool open(SampleSource& source) override {
    source_ = &source;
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
    wanted.callback = &SdlSampleOutput::fill;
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
    const std::int64_t target = rendered() + PlayOutBuffers * bufferSamples_;
    const auto deadline = std::chrono::steady_clock::now() + LongestPlayOut;
    while (rendered() < target && std::chrono::steady_clock::now() < deadline)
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

  std::int64_t rendered() const { return rendered_.load(std::memory_order_acquire); }

  // On SDL's audio thread.
  static void SDLCALL fill(void* self, Uint8* stream, int bytes) {
    auto& output = *static_cast<SdlSampleOutput*>(self);
    const auto count = static_cast<std::size_t>(bytes) / sizeof(std::int16_t);
    output.source_->render(std::span(static_cast<std::int16_t*>(static_cast<void*>(stream)), count));
    output.rendered_.fetch_add(static_cast<std::int64_t>(count), std::memory_order_release);
  }

  SampleSource* source_ = nullptr;
  std::atomic<std::int64_t> rendered_{0};
  SDL_AudioDeviceID device_ = 0;
  int bufferSamples_ = BufferSamples;
};

}  // namespace

std::unique_ptr<SampleOutput> makeSampleOutput() { return std::make_unique<SdlSampleOutput>(); }

}  // namespace pitboard
