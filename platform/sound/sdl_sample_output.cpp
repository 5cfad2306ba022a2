// Samples through SDL2's audio output, made in SDL's audio callback. SDL2 is
// loaded when the output opens, not with the program: a run that plays
// nothing, and --version, never load it and the fifty libraries it brings.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "platform/sound/alsa_pcm_abi.hpp"
#include "platform/sound/quiet_standard_error.hpp"
#include "platform/sound/sample_output.hpp"
#include "platform/sound/sdl_audio_abi.hpp"
#include "platform/sound/shared_library.hpp"
#include "platform/sound/sound_outputs.hpp"

namespace pitboard {

namespace {

// SDL2's library, by the names the systems' loaders know it: Linux, then
// macOS (on its own search path, then where Homebrew puts it).
constexpr std::array<const char*, 4> SdlLibraryNames = {
    "libSDL2-2.0.so.0",
    "libSDL2-2.0.0.dylib",
    "/opt/homebrew/lib/libSDL2-2.0.0.dylib",
    "/usr/local/lib/libSDL2-2.0.0.dylib",
};

// ALSA, which SDL tries where no sound server answers, is made to say
// nothing on standard error (see alsa_pcm_abi.hpp), through the library SDL
// uses.
void quietenAlsa() {
  const std::unique_ptr<SharedLibrary> library = loadSharedLibrary(alsa::LibraryNames);
  if (library == nullptr) return;  // no ALSA here: nothing to quieten
  decltype(alsa::Functions::SetErrorHandler) setHandler = nullptr;
  if (resolve(*library, "snd_lib_error_set_handler", setHandler)) setHandler(&alsa::sayNothing);
}

// About 11 ms a callback: what sound servers and cards take without gaps
// (with half of it a PulseAudio server may ask for samples late, or in
// bursts).
constexpr std::uint16_t BufferSamples = 512;

// The buffers that SDL's back-ends still hold once handed one: the disk
// writer and the dummy none (they write at once), the others as many as SDL
// itself waits for when it drains a device.
std::int64_t buffersHeldBy(const char* driver) {
  const std::string_view name = driver != nullptr ? driver : "";
  return name == "disk" || name == "dummy" ? 0 : 2;
}

void discardLogMessage(void*, int, int, const char*) {}

bool resolveAll(const SharedLibrary& library, sdl::Functions& sdl) {
  resolve(library, "SDL_TLSCleanup", sdl.TLSCleanup);  // where the library has it
  return resolve(library, "SDL_SetHint", sdl.SetHint) &&
         resolve(library, "SDL_LogSetOutputFunction", sdl.LogSetOutputFunction) &&
         resolve(library, "SDL_InitSubSystem", sdl.InitSubSystem) &&
         resolve(library, "SDL_QuitSubSystem", sdl.QuitSubSystem) &&
         resolve(library, "SDL_GetCurrentAudioDriver", sdl.GetCurrentAudioDriver) &&
         resolve(library, "SDL_OpenAudioDevice", sdl.OpenAudioDevice) &&
         resolve(library, "SDL_PauseAudioDevice", sdl.PauseAudioDevice) &&
         resolve(library, "SDL_LockAudioDevice", sdl.LockAudioDevice);
}

// What SDL keeps for the opening thread, freed as the opening ends: the
// thread is the program's, not SDL's, and ends with it.
class ThreadsSdlData {
 public:
  explicit ThreadsSdlData(const sdl::Functions& sdl) : sdl_(sdl) {}
  ~ThreadsSdlData() {
    if (sdl_.TLSCleanup != nullptr) sdl_.TLSCleanup();
  }
  ThreadsSdlData(const ThreadsSdlData&) = delete;
  ThreadsSdlData& operator=(const ThreadsSdlData&) = delete;

 private:
  const sdl::Functions& sdl_;
};

class SdlSampleOutput final : public SampleOutput {
 public:
  SdlSampleOutput() = default;
  // The device is not closed: SDL's close drains it for two buffers' time
  // and more on the caller's thread, and the end of the process closes it
  // anyway. Once stopped, SDL's thread waits for the device's lock for good
  // and never calls back into what is gone.
  ~SdlSampleOutput() override {
    if (device_ != 0) stop();
  }

  SdlSampleOutput(const SdlSampleOutput&) = delete;
  SdlSampleOutput& operator=(const SdlSampleOutput&) = delete;

  bool open() override {
    library_ = loadSharedLibrary(SdlLibraryNames);
    if (library_ == nullptr || !resolveAll(*library_, sdl_)) return false;
    const ThreadsSdlData freedAtTheEnd(sdl_);
    quietenAlsa();
    const QuietWhile whileOpening(quiet_);
    // The program has a terminal and signals of its own: SDL takes neither.
    sdl_.SetHint(sdl::HintNoSignalHandlers, "1");
    sdl_.SetHint(sdl::HintAudioDeviceAppName, "pitboard");
    // A missing sound device is no news to the user of this program.
    sdl_.LogSetOutputFunction(discardLogMessage, nullptr);
    if (sdl_.InitSubSystem(sdl::InitAudio) != 0) return false;

    sdl::AudioSpec wanted{};
    wanted.freq = SamplesPerSecond;
    wanted.format = sdl::AudioS16Sys;
    wanted.channels = 1;
    wanted.samples = BufferSamples;
    wanted.callback = &SdlSampleOutput::fill;
    wanted.userdata = this;
    sdl::AudioSpec obtained{};
    // No changes allowed: SDL converts to the device's own format, and the
    // callback always makes 16-bit mono samples at 48000 Hz. The device
    // opens paused: silence, and no callback, until play.
    device_ = sdl_.OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device_ == 0) {
      // On this thread, not the run's: ALSA's hot-plug thread, which this
      // joins, may sleep for 100 ms first.
      sdl_.QuitSubSystem(sdl::InitAudio);
      return false;
    }
    latency_ = buffersHeldBy(sdl_.GetCurrentAudioDriver()) * obtained.samples;
    return true;
  }

  bool play(SampleSource& source) override {
    // Unpausing takes the device's lock, which SDL's thread holds around
    // every callback: the callback sees the source.
    source_ = &source;
    sdl_.PauseAudioDevice(device_, 0);
    return true;
  }

  // By the buffers handed over: the device is known to play once it has
  // asked for more than it holds.
  std::optional<std::int64_t> samplesHeard() const override {
    const std::int64_t handed = handed_.load(std::memory_order_relaxed);
    if (handed <= latency_) return std::nullopt;
    return handed - latency_;
  }

  void abandon() override { quiet_.giveBackForGood(); }

  void stop() override {
    if (stopped_) return;
    stopped_ = true;
    // Held for the rest of the process: SDL's thread stops before its next
    // callback, and what it handed to the device plays out.
    sdl_.LockAudioDevice(device_);
  }

 private:
  // On SDL's audio thread.
  static void fill(void* self, std::uint8_t* stream, int bytes) {
    auto& output = *static_cast<SdlSampleOutput*>(self);
    const auto count = static_cast<std::size_t>(bytes) / sizeof(std::int16_t);
    output.source_->render(std::span(reinterpret_cast<std::int16_t*>(stream), count));
    output.handed_.fetch_add(static_cast<std::int64_t>(count), std::memory_order_relaxed);
  }

  QuietStandardError quiet_;
  std::unique_ptr<SharedLibrary> library_;
  sdl::Functions sdl_{};
  sdl::AudioDeviceId device_ = 0;
  std::int64_t latency_ = 0;
  std::atomic<std::int64_t> handed_{0};
  SampleSource* source_ = nullptr;
  bool stopped_ = false;
};

}  // namespace

std::unique_ptr<SampleOutput> makeSdlSampleOutput() { return std::make_unique<SdlSampleOutput>(); }

}  // namespace pitboard
