// Linux's sound output: straight to a PulseAudio (or PipeWire) server, and
// where none answers to ALSA's default device; each library loaded only as
// it is tried. SDL2's output, which brings some fifty libraries and tries
// the same two itself, is used where SDL_AUDIODRIVER asks for one of its
// drivers by name.

#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/sound/sound_outputs.hpp"

namespace pitboard {

std::unique_ptr<SampleOutput> makeSampleOutput() {
  if (!descriptorsToSpareForSound()) return nullptr;
  const char* sdlDriver = std::getenv("SDL_AUDIODRIVER");
  if (sdlDriver != nullptr && *sdlDriver != '\0') return makeSdlSampleOutput();
  std::vector<std::unique_ptr<SampleOutput>> outputs;
  outputs.push_back(makePulseSampleOutput());
  outputs.push_back(makeAlsaSampleOutput());
  return firstThatOpens(std::move(outputs));
}

}  // namespace pitboard
