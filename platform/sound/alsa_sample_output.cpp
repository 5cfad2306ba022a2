// Samples through ALSA's default device (a sound card, its software mixer,
// or whatever the system's ALSA configuration makes of it), by libasound,
// loaded when the output opens.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/sound/alsa_pcm_abi.hpp"
#include "platform/sound/sample_stream.hpp"
#include "platform/sound/shared_library.hpp"
#include "platform/sound/sound_outputs.hpp"

namespace pitboard {

namespace {

// What the device is asked to hold at most: enough for a card's software
// mixer to play without gaps, and few wake-ups of the writer. The tones are
// heard that much behind the speaker's clock (and what a sound server behind
// a plug-in holds after it), and the end of the run waits for it: with 40 ms
// the end came 53 ms after the tones through PulseAudio's plug-in. ALSA
// splits it into periods, the size of each write (5 ms here).
constexpr unsigned int LatencyMicroseconds = 20'000;

bool resolveAll(const SharedLibrary& library, alsa::Functions& alsa) {
  return resolve(library, "snd_pcm_open", alsa.Open) &&
         resolve(library, "snd_pcm_nonblock", alsa.Nonblock) &&
         resolve(library, "snd_pcm_set_params", alsa.SetParams) &&
         resolve(library, "snd_pcm_get_params", alsa.GetParams) &&
         resolve(library, "snd_pcm_writei", alsa.Writei) &&
         resolve(library, "snd_pcm_recover", alsa.Recover) &&
         resolve(library, "snd_pcm_delay", alsa.Delay) &&
         resolve(library, "snd_lib_error_set_handler", alsa.SetErrorHandler) &&
         resolve(library, "snd_pcm_close", alsa.Close);
}

class AlsaStream final : public SampleStream {
 public:
  AlsaStream() = default;
  // Never while a write is under way (see sample_stream.hpp): what the
  // device still holds is dropped, the last sound having been heard.
  ~AlsaStream() override {
    if (pcm_ != nullptr) alsa_.Close(pcm_);
  }

  AlsaStream(const AlsaStream&) = delete;
  AlsaStream& operator=(const AlsaStream&) = delete;

  bool open() override {
    library_ = loadSharedLibrary(alsa::LibraryNames);
    if (library_ == nullptr || !resolveAll(*library_, alsa_)) return false;
    // ALSA prints its failures ("cannot find card '0'") to standard error,
    // where this program's own diagnostics go; the handler is the
    // process's, and a missing sound card is no news to this program's user.
    alsa_.SetErrorHandler(&alsa::sayNothing);
    // What its plug-ins print themselves (PulseAudio's, for one) goes
    // nowhere, standard error being quiet meanwhile (see sample_stream.hpp).
    // Opened without waiting, so that a card another program holds is a
    // failure at once rather than a wait for it to be given up; written to
    // with waiting writes, whose pace is the card's.
    if (alsa_.Open(&pcm_, "default", alsa::StreamPlayback, alsa::OpenNonblocking) < 0) {
      pcm_ = nullptr;
      return false;
    }
    if (alsa_.Nonblock(pcm_, 0) < 0) return false;
    // Converted by ALSA to the device's own format and rate where it differs.
    alsa::Frames buffer = 0;
    alsa::Frames period = 0;
    if (alsa_.SetParams(pcm_, alsa::FormatS16, alsa::AccessRwInterleaved, 1,
                        SampleOutput::SamplesPerSecond, 1, LatencyMicroseconds) < 0 ||
        alsa_.GetParams(pcm_, &buffer, &period) < 0 || period == 0)
      return false;
    block_ = static_cast<std::size_t>(period);
    bufferSize_ = static_cast<std::int64_t>(buffer);
    return true;
  }

  std::size_t blockSamples() const override { return block_; }
  std::int64_t capacitySamples() const override { return bufferSize_; }

  bool write(std::span<const std::int16_t> samples) override {
    std::size_t written = 0;
    while (written < samples.size()) {
      const alsa::SignedFrames result = alsa_.Writei(
          pcm_, samples.data() + written, static_cast<alsa::Frames>(samples.size() - written));
      if (result < 0) {
        // An underrun (the writer woken late) or a suspended device is
        // recovered from and written again; anything else ends the sound.
        if (alsa_.Recover(pcm_, static_cast<int>(result), 1) < 0) return false;
        continue;
      }
      if (result == 0) return false;  // a device that takes nothing, and says nothing of why
      written += static_cast<std::size_t>(result);
    }
    return true;
  }

  std::int64_t heldSamples() override {
    // The device's count, where it has one; some plug-ins (PulseAudio's)
    // count nothing until their server first reports back, while the ring
    // buffer kept full by the writes holds its whole size.
    alsa::SignedFrames delay = 0;
    if (alsa_.Delay(pcm_, &delay) < 0) delay = 0;
    return std::max<std::int64_t>(delay, bufferSize_);
  }

 private:
  std::unique_ptr<SharedLibrary> library_;
  alsa::Functions alsa_{};
  alsa::Pcm* pcm_ = nullptr;
  std::size_t block_ = 0;
  std::int64_t bufferSize_ = 0;
};

}  // namespace

std::unique_ptr<SampleOutput> makeAlsaSampleOutput() {
  return streamedOutput(std::make_unique<AlsaStream>());
}

}  // namespace pitboard
