#include "console/sound_device.hpp"

#include <optional>

#include "console/sample_renderer.hpp"
#include "console/silent_sound_device.hpp"
#include "platform/sample_output.hpp"

namespace pitboard {

namespace {

// Plays through the system's sound output where it opens, otherwise silently
// from the monotonic clock with the same timing.
class OutputOrSilence final : public SoundDevice {
 public:
  explicit OutputOrSilence(std::unique_ptr<SampleOutput> output) : output_(std::move(output)) {}
  ~OutputOrSilence() override { finish(); }

  OutputOrSilence(const OutputOrSilence&) = delete;
  OutputOrSilence& operator=(const OutputOrSilence&) = delete;

  void start(ToneSource& source) override {
    if (started_) return;
    started_ = true;
    if (output_) {
      renderer_.emplace(source);
      if (output_->open(*renderer_)) {
        opened_ = true;
        return;
      }
    }
    silent_.start(source);
  }

  void finish() override {
    silent_.finish();
    if (opened_) output_->playOutAndClose();
    opened_ = false;
  }

 private:
  std::unique_ptr<SampleOutput> output_;
  std::optional<SampleRenderer> renderer_;  // what the output plays, once started
  SilentSoundDevice silent_;                // where there is no output, or it did not open
  bool started_ = false;
  bool opened_ = false;
};

}  // namespace

std::unique_ptr<SoundDevice> soundDeviceFor(std::unique_ptr<SampleOutput> output) {
  return std::make_unique<OutputOrSilence>(std::move(output));
}

std::unique_ptr<SoundDevice> makeSoundDevice() { return soundDeviceFor(makeSampleOutput()); }

}  // namespace pitboard
