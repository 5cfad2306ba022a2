#include "platform/sound/sample_stream.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/sound/quiet_standard_error.hpp"
#include "platform/stop_signals.hpp"

namespace pitboard {

namespace {

// What the writing thread shares with the output: it keeps it alive for as
// long as it runs, which may be past the output's end.
struct Writing {
  explicit Writing(std::unique_ptr<SampleStream> opened) : stream(std::move(opened)) {}

  // On the writing thread: block after block until stopped, or until the
  // device fails (its server gone): the source is asked no more then, and
  // the tones keep their time without it.
  void writeUntilStopped(SampleSource& source) {
    keepAStackForFaults();
    std::vector<std::int16_t> block(stream->blockSamples());
    for (;;) {
      {
        const std::lock_guard lock(mutex);
        if (stopped) return;
        rendering = true;
      }
      source.render(block);
      {
        std::unique_lock lock(mutex);
        rendering = false;
        if (stopped) {
          lock.unlock();
          renderEnded.notify_all();
          return;
        }
      }
      if (!stream->write(block)) return;
      counted(static_cast<std::int64_t>(block.size()));
    }
  }

  // After a write: the device's own count of what it holds, and the moment.
  void counted(std::int64_t samples) {
    const std::int64_t held = stream->heldSamples();
    const auto now = std::chrono::steady_clock::now();
    const std::lock_guard lock(timingMutex);
    written += samples;
    heldAfterWrite = held;
    lastWrite = now;
  }

  std::optional<std::int64_t> heard() {
    const auto now = std::chrono::steady_clock::now();
    const std::lock_guard lock(timingMutex);
    if (written <= stream->capacitySamples()) return std::nullopt;
    const std::int64_t since = std::chrono::duration_cast<std::chrono::microseconds>(now - lastWrite)
                                   .count() *
                               SampleOutput::SamplesPerSecond / 1'000'000;
    return written - std::clamp<std::int64_t>(heldAfterWrite - since, 0, written);
  }

  // From now on the source is not asked; returns once a block being made
  // is made.
  void stop() {
    std::unique_lock lock(mutex);
    stopped = true;
    renderEnded.wait(lock, [this] { return !rendering; });
  }

  const std::unique_ptr<SampleStream> stream;
  std::mutex mutex;
  std::condition_variable renderEnded;
  bool stopped = false;
  bool rendering = false;
  // Taken for a few reads and writes, never across a call of the device.
  std::mutex timingMutex;
  std::int64_t written = 0;
  std::int64_t heldAfterWrite = 0;
  std::chrono::steady_clock::time_point lastWrite;
};

class StreamedOutput final : public SampleOutput {
 public:
  explicit StreamedOutput(std::unique_ptr<SampleStream> stream)
      : writing_(std::make_shared<Writing>(std::move(stream))) {}
  ~StreamedOutput() override { stop(); }

  StreamedOutput(const StreamedOutput&) = delete;
  StreamedOutput& operator=(const StreamedOutput&) = delete;

  // On the thread that opens the output, whose library's loading takes
  // much of its stack.
  bool open() override {
    keepAStackForFaults();
    const QuietWhile whileOpening(quiet_);
    return writing_->stream->open();
  }

  bool play(SampleSource& source) override {
    try {
      std::thread([writing = writing_, &source] { writing->writeUntilStopped(source); }).detach();
    } catch (const std::system_error&) {
      return false;  // no thread to write the samples: the tones stay silent
    }
    return true;
  }

  std::optional<std::int64_t> samplesHeard() const override { return writing_->heard(); }

  void abandon() override { quiet_.giveBackForGood(); }

  void stop() override { writing_->stop(); }

 private:
  QuietStandardError quiet_;
  std::shared_ptr<Writing> writing_;
};

}  // namespace

std::unique_ptr<SampleOutput> streamedOutput(std::unique_ptr<SampleStream> stream) {
  return std::make_unique<StreamedOutput>(std::move(stream));
}

}  // namespace pitboard
