// Samples through a PulseAudio server (or PipeWire's, which speaks its
// protocol), by its simple client library, loaded when the output opens.

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/sound/pulse_simple_abi.hpp"
#include "platform/sound/sample_stream.hpp"
#include "platform/sound/shared_library.hpp"
#include "platform/sound/sound_outputs.hpp"

namespace pitboard {

namespace {

constexpr std::array<const char*, 1> PulseLibraryNames = {"libpulse-simple.so.0"};

// 10 ms a write, and the server asked to keep two of them. The tones are
// heard that much behind the speaker's clock, and the end of the run waits
// for it: with 20 ms writes and 40 ms kept the end came twice as late after
// the tone as a client that only plays it. Larger writes are fewer wake-ups
// of the writer and the client library: with 5 ms ones a run took a sixth
// more of the processor's time.
constexpr std::size_t BlockSamples = 480;
constexpr std::uint32_t HeldBlocks = 2;

// The client library writes its failures to standard error, where this
// program's own diagnostics go, whenever they happen ("Failed to create
// secure directory" where the home folder may not be written, also after
// the run's end when the connection is slow): its log goes nowhere.
void sayNothing(const SharedLibrary& library) {
  pulse::LogFunctions log{};
  if (!resolve(library, "pa_log_parse_target", log.ParseTarget) ||
      !resolve(library, "pa_log_set_target", log.SetTarget) ||
      !resolve(library, "pa_log_target_free", log.FreeTarget))
    return;
  if (pulse::LogTarget* nowhere = log.ParseTarget("null")) {
    log.SetTarget(nowhere);
    log.FreeTarget(nowhere);
  }
}

class PulseStream final : public SampleStream {
 public:
  PulseStream() = default;
  // Never while a write is under way (see sample_stream.hpp): what the
  // server still holds is dropped, the last sound having been heard.
  ~PulseStream() override {
    if (stream_ != nullptr) pulse_.Free(stream_);
  }

  PulseStream(const PulseStream&) = delete;
  PulseStream& operator=(const PulseStream&) = delete;

  bool open() override {
    library_ = loadSharedLibrary(PulseLibraryNames);
    if (library_ == nullptr || !resolve(*library_, "pa_simple_new", pulse_.New) ||
        !resolve(*library_, "pa_simple_write", pulse_.Write) ||
        !resolve(*library_, "pa_simple_get_latency", pulse_.GetLatency) ||
        !resolve(*library_, "pa_simple_free", pulse_.Free))
      return false;
    sayNothing(*library_);
    const pulse::SampleFormat format{pulse::SampleS16Ne, SampleOutput::SamplesPerSecond, 1};
    // The rest is the server's to choose: a request size or start level of
    // our own may leave the server asking for less than it waits for before
    // it starts, and the first writes then stall for a second or two.
    constexpr std::uint32_t heldBytes = HeldBlocks * BlockSamples * sizeof(std::int16_t);
    const pulse::BufferAttributes attributes{pulse::ServersChoice, heldBytes, pulse::ServersChoice,
                                             pulse::ServersChoice, pulse::ServersChoice};
    int error = 0;
    stream_ = pulse_.New(nullptr, "pitboard", pulse::StreamPlayback, nullptr, "closing beep",
                         &format, nullptr, &attributes, &error);
    return stream_ != nullptr;
  }

  std::size_t blockSamples() const override { return BlockSamples; }
  std::int64_t capacitySamples() const override { return Asked; }

  bool write(std::span<const std::int16_t> samples) override {
    int error = 0;
    return pulse_.Write(stream_, samples.data(), samples.size_bytes(), &error) == 0;
  }

  std::int64_t heldSamples() override {
    // The server's own count: what it holds of this stream and what its
    // sink holds after it; at least what it was asked to hold, since the
    // count runs on from the stream's making as if it played (it says 0
    // for a while after a late start).
    int error = 0;
    const pulse::Microseconds held = pulse_.GetLatency(stream_, &error);
    if (held == static_cast<pulse::Microseconds>(-1)) return Asked;
    return std::max(Asked,
                    static_cast<std::int64_t>(held) * SampleOutput::SamplesPerSecond / 1'000'000);
  }

 private:
  std::unique_ptr<SharedLibrary> library_;
  pulse::Functions pulse_{};
  pulse::Simple* stream_ = nullptr;
  static constexpr std::int64_t Asked = std::int64_t{HeldBlocks} * BlockSamples;
};

}  // namespace

std::unique_ptr<SampleOutput> makePulseSampleOutput() {
  return streamedOutput(std::make_unique<PulseStream>());
}

}  // namespace pitboard
