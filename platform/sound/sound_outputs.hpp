#pragma once
// The sound outputs a POSIX build chooses from; makeSampleOutput
// (sample_output.hpp) is the choice.

#include <memory>

#include "platform/sound/sample_output.hpp"

namespace pitboard {

// A PulseAudio server's (libpulse-simple), ALSA's default device (libasound),
// SDL2's audio output (libSDL2); each loads its library when it opens.
std::unique_ptr<SampleOutput> makePulseSampleOutput();
std::unique_ptr<SampleOutput> makeAlsaSampleOutput();
std::unique_ptr<SampleOutput> makeSdlSampleOutput();

// Whether the process has file descriptors enough to spare for a sound
// output, and the sweep those it needs beside it: a low limit (ulimit -n)
// leaves the tones silent rather than the sweep short of one.
bool descriptorsToSpareForSound();

}  // namespace pitboard
