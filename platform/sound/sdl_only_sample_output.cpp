// The sound output of POSIX systems other than Linux (macOS among them):
// SDL2's, which knows each system's own sound interface.

#include <memory>

#include "platform/sound/sound_outputs.hpp"

namespace pitboard {

std::unique_ptr<SampleOutput> makeSampleOutput() {
  if (!descriptorsToSpareForSound()) return nullptr;
  return makeSdlSampleOutput();
}

}  // namespace pitboard
