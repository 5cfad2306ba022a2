// The sound device of a build without sound output: the tones keep their
// timing, silently.

#include <memory>

#include "platform/silent_sound_device.hpp"
#include "platform/sound_device.hpp"

namespace pitboard {

std::unique_ptr<SoundDevice> makeSoundDevice() { return std::make_unique<SilentSoundDevice>(); }

}  // namespace pitboard
