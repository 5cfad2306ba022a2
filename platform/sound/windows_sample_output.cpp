// Samples through Windows' waveOut (winmm). A thread of the output's own
// keeps a few small buffers queued, making each one as the device hands it
// back.

// mmsystem.h needs windows.h before it.
#include "platform/windows_api.hpp"
// (kept apart so that the sorted includes keep this order)
#include <mmsystem.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/sound/sample_output.hpp"

namespace pitboard {

namespace {

// About 11 ms a buffer, four of them queued: what waveOut plays without gaps.
constexpr int BufferSamples = 512;
constexpr int QueuedBuffers = 4;
// How long the player sleeps between looks at its buffers, when the device
// does not wake it first.
constexpr DWORD LookAgainMilliseconds = 20;

class WaveOutSampleOutput final : public SampleOutput {
 public:
  WaveOutSampleOutput() = default;
  ~WaveOutSampleOutput() override { close(); }

  WaveOutSampleOutput(const WaveOutSampleOutput&) = delete;
  WaveOutSampleOutput& operator=(const WaveOutSampleOutput&) = delete;

  // A process that ends while waveOutOpen is still setting up its sound
  // driver's threads (Wine's, for one) may be killed rather than end with
  // its status.
  bool mayEndWhileOpening() const override { return false; }

  bool play(SampleSource& source) override {
    source_ = &source;
    try {
      player_ = std::thread([this] { keepQueued(); });
    } catch (const std::system_error&) {
      return false;  // no thread to make the samples: the tones stay silent
    }
    return true;
  }

  // By the buffers the device has handed back, played: known to play once
  // it has handed one back.
  std::optional<std::int64_t> samplesHeard() const override {
    const std::int64_t played = played_.load(std::memory_order_relaxed);
    if (played == 0) return std::nullopt;
    return played;
  }

  // waveOut closes at once: the player is woken and joined, and the queued
  // buffers are dropped unplayed. They hold silence where the end waited for
  // the sound to be heard; after a stop signal, or past the end's 100 ms,
  // the beep's tail goes unheard.
  void stop() override { close(); }

  // 16-bit mono samples at 48000 Hz; waveOut converts them to the device's
  // own format.
  bool open() override {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = SamplesPerSecond;
    format.wBitsPerSample = 16;
    format.nBlockAlign = sizeof(std::int16_t);
    format.nAvgBytesPerSec = SamplesPerSecond * sizeof(std::int16_t);
    // The device sets the event whenever it hands a buffer back.
    wake_ = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (wake_ == nullptr) return false;
    if (::waveOutOpen(&device_, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(wake_), 0,
                      CALLBACK_EVENT) != MMSYSERR_NOERROR) {
      device_ = nullptr;
      ::CloseHandle(wake_);
      wake_ = nullptr;
      return false;
    }
    for (std::size_t i = 0; i < headers_.size(); ++i) {
      headers_[i] = WAVEHDR{};
      headers_[i].lpData = reinterpret_cast<LPSTR>(samples_[i].data());
      headers_[i].dwBufferLength = static_cast<DWORD>(samples_[i].size() * sizeof(std::int16_t));
      ::waveOutPrepareHeader(device_, &headers_[i], sizeof(WAVEHDR));
    }
    return true;
  }

 private:
  void close() {
    if (device_ == nullptr) return;
    stopping_.store(true, std::memory_order_release);
    ::SetEvent(wake_);
    if (player_.joinable()) player_.join();
    // Hands every queued buffer back at once.
    ::waveOutReset(device_);
    for (WAVEHDR& header : headers_) ::waveOutUnprepareHeader(device_, &header, sizeof(WAVEHDR));
    ::waveOutClose(device_);
    device_ = nullptr;
    ::CloseHandle(wake_);
    wake_ = nullptr;
  }

  // On the player's thread: each buffer that is not queued (at first all of
  // them, then those the device has played) is made anew and queued.
  void keepQueued() {
    while (!stopping_.load(std::memory_order_acquire)) {
      for (std::size_t i = 0; i < headers_.size(); ++i) {
        WAVEHDR& header = headers_[i];
        // waveOutWrite marks a buffer queued; the device unmarks it when played.
        if (header.dwFlags & WHDR_INQUEUE) continue;
        if (stopping_.load(std::memory_order_acquire)) return;
        if (header.dwFlags & WHDR_DONE) played_.fetch_add(BufferSamples, std::memory_order_relaxed);
        source_->render(samples_[i]);
        if (::waveOutWrite(device_, &header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) return;
      }
      ::WaitForSingleObject(wake_, LookAgainMilliseconds);
    }
  }

  SampleSource* source_ = nullptr;
  HWAVEOUT device_ = nullptr;
  HANDLE wake_ = nullptr;
  std::atomic<bool> stopping_{false};
  std::atomic<std::int64_t> played_{0};
  std::thread player_;

  // The player's own, from its first buffer on.
  std::array<std::array<std::int16_t, BufferSamples>, QueuedBuffers> samples_{};
  std::array<WAVEHDR, QueuedBuffers> headers_{};
};

}  // namespace

std::unique_ptr<SampleOutput> makeSampleOutput() { return std::make_unique<WaveOutSampleOutput>(); }

}  // namespace pitboard
