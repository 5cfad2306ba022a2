#pragma once
// A system's sound output: 16-bit mono samples at a fixed rate, asked for a
// buffer at a time on a thread of the output's own. What the samples are, and
// when they are made, is the speaker's business; the output only opens,
// plays them, and says how many have been heard.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace pitboard {

class SampleSource {
 public:
  virtual ~SampleSource() = default;
  // Fills `samples` with the next samples to be heard. Called on the
  // output's thread only, one buffer after another; a call begins only once
  // the buffer before it has been handed to the device.
  virtual void render(std::span<std::int16_t> samples) = 0;
};

class SampleOutput {
 public:
  static constexpr int SamplesPerSecond = 48000;

  virtual ~SampleOutput() = default;

  // Opens the output, silent until `play`; false where no output can be
  // had. It may take long (a sound server that never answers holds it for
  // half a minute), so it is called on a thread of its own, never on the
  // run's; the other calls come after it returned, from any thread, one at
  // a time.
  virtual bool open() = 0;
  // From now on the output asks `source` for its samples; false where it
  // cannot (then it stays silent). Once, after a successful open.
  virtual bool play(SampleSource& source) = 0;
  // How many of the samples handed over so far have been heard by now, by
  // the device's own timing; none until the device is known to play them:
  // until it has taken more than it holds before its first sample is heard
  // (a device woken from idle takes what it holds at once and plays it a
  // second or two later). From any thread, never waiting.
  virtual std::optional<std::int64_t> samplesHeard() const = 0;
  // Nobody waits for the opening any more (the run is ending): what it holds
  // of the process (standard error, quietened while a device is looked for)
  // is given back at once, even where it goes on. From any thread, also
  // while `open` runs.
  virtual void abandon() {}
  // Whether the process may end while `open` runs; where not, the end of
  // the run waits for the opening.
  virtual bool mayEndWhileOpening() const { return true; }
  // The source is not asked any more, from the moment this returns; what
  // was handed over plays on as far as the device lets it. The output may
  // leave its device to the end of the process rather than wait for it to
  // close.
  virtual void stop() = 0;
};

// The sound output of this build; none in a build without one.
std::unique_ptr<SampleOutput> makeSampleOutput();

}  // namespace pitboard
