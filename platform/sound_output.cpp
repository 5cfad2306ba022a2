/*
 * Tries the given output once and, where it does not open, plays the same source through a silent
 * device instead; finish goes to whichever of the two was started.
 */
#include "platform/sound_output.hpp"

#include "platform/silent_sound_device.hpp"

namespace pitboard {

namespace {

class OutputOrSilence final : public SoundDevice {
 public:
  explicit OutputOrSilence(std::unique_ptr<SoundOutput> output) : output_(std::move(output)) {}

  void start(ToneSource& source) override {
    if (started_) return;
    started_ = true;
    if (output_->open(source)) {
      opened_ = true;
      return;
    }
    silent_ = std::make_unique<SilentSoundDevice>();
    silent_->start(source);
  }

  void finish() override {
    if (silent_) silent_->finish();
    if (opened_) output_->playOutAndClose();
    // Cleared so that a second finish does not call playOutAndClose again, which is allowed only
    // after a successful open.
    opened_ = false;
  }

 private:
  std::unique_ptr<SoundOutput> output_;
  std::unique_ptr<SilentSoundDevice> silent_;  // where the output could not be opened
  bool started_ = false;
  bool opened_ = false;
};

}  // namespace

std::unique_ptr<SoundDevice> soundDeviceOrSilence(std::unique_ptr<SoundOutput> output) {
  return std::make_unique<OutputOrSilence>(std::move(output));
}

}  // namespace pitboard
