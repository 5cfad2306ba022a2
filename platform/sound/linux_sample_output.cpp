// Linux's sound output: straight to a PulseAudio (or PipeWire) server, and
// where none answers to ALSA's default device; each library loaded only as
// it is tried. SDL2's output, which brings some fifty libraries and tries
// the same two itself, is used where SDL_AUDIODRIVER asks for one of its
// drivers by name.

#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>

#include "platform/sound/sound_outputs.hpp"

namespace pitboard {

namespace {

class PulseOrAlsa final : public SampleOutput {
 public:
  bool open() override {
    if (pulse_->open()) {
      open_ = pulse_.get();
      return true;
    }
    if (abandoned_.load() || !alsa_->open()) return false;  // nobody waits for ALSA any more
    open_ = alsa_.get();
    return true;
  }
  bool play(SampleSource& source) override { return open_->play(source); }
  std::optional<std::int64_t> samplesHeard() const override { return open_->samplesHeard(); }
  void stop() override { open_->stop(); }
  void abandon() override {
    abandoned_.store(true);
    pulse_->abandon();
    alsa_->abandon();
  }

 private:
  const std::unique_ptr<SampleOutput> pulse_ = makePulseSampleOutput();
  const std::unique_ptr<SampleOutput> alsa_ = makeAlsaSampleOutput();
  SampleOutput* open_ = nullptr;  // once open
  std::atomic<bool> abandoned_{false};
};

}  // namespace

std::unique_ptr<SampleOutput> makeSampleOutput() {
  if (!descriptorsToSpareForSound()) return nullptr;
  const char* sdlDriver = std::getenv("SDL_AUDIODRIVER");
  if (sdlDriver != nullptr && *sdlDriver != '\0') return makeSdlSampleOutput();
  return std::make_unique<PulseOrAlsa>();
}

}  // namespace pitboard
