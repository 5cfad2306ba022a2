#pragma once
// A system's sound output: 16-bit mono samples at a fixed rate, asked for a
// buffer at a time on a thread of the output's own. What the samples are is
// the speaker's business; the output only plays them.

#include <cstdint>
#include <memory>
#include <span>

namespace pitboard {

class SampleSource {
 public:
  virtual ~SampleSource() = default;
  // Fills `samples` with the next samples to be heard. Called on the
  // output's thread only, one buffer after another.
  virtual void render(std::span<std::int16_t> samples) = 0;
};

class SampleOutput {
 public:
  static constexpr int SamplesPerSecond = 48000;

  virtual ~SampleOutput() = default;

  // Opens the output and from now on plays what `source` makes; false where
  // no output can be had, with nothing left open.
  virtual bool open(SampleSource& source) = 0;
  // Lets the samples made so far reach the listener, then closes the output;
  // the source is not asked any more. Only after a successful open.
  virtual void playOutAndClose() = 0;
};

// The sound output of this build; none in a build without one.
std::unique_ptr<SampleOutput> makeSampleOutput();

}  // namespace pitboard
