#pragma once
// A sound device that takes samples by a write that waits until the device
// has room (PulseAudio's simple client, ALSA): the output over it makes each
// block on a thread of its own and writes it, so the device's pace is the
// samples' pace.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/sound/sample_output.hpp"

namespace pitboard {

class SampleStream {
 public:
  virtual ~SampleStream() = default;

  // As SampleOutput::open: silent until the first write; false where the
  // device cannot be had. On the opening thread, with standard error quiet
  // (what the libraries print of what they cannot do is no news to this
  // program's user).
  virtual bool open() = 0;
  // How many samples a write hands over: small enough that the device's
  // latency stays low, large enough that a thread woken late makes no gap.
  virtual std::size_t blockSamples() const = 0;
  // Hands `samples` to the device, waiting while it has no room; false when
  // the device fails (nothing more is written to it). On the writing thread
  // only.
  virtual bool write(std::span<const std::int16_t> samples) = 0;
  // How many samples the device takes before it must have played some: a
  // write that takes it past them has had the first ones heard.
  virtual std::int64_t capacitySamples() const = 0;
  // How many of the samples written so far the device still holds before
  // the last of them has been heard, by its own count after the latest
  // write; never less than its capacity, which a device that writes wait
  // for keeps full. On the writing thread, right after a write (the count
  // itself may wait for a server that stopped answering).
  virtual std::int64_t heldSamples() = 0;
};

// The output that writes the source's samples to `stream`, block after
// block, and counts them heard by the device's count after each write, on
// the monotonic clock between writes. Once stopped, a write still under way is left to finish by itself
// (a device that never takes it holds nothing of the run's) and nothing more
// is written; the stream is destroyed once both the output and the writing
// are over, which a device that never takes the write leaves to the
// process's end.
std::unique_ptr<SampleOutput> streamedOutput(std::unique_ptr<SampleStream> stream);

}  // namespace pitboard
