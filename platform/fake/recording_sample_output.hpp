#pragma once
// A sound output for tests: it opens or refuses as told, and asks its source
// for samples only when the test pulls them, keeping what was made.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/sound/sample_output.hpp"

namespace pitboard {

class RecordingSampleOutput final : public SampleOutput {
 public:
  // Shared with the test, which may outlive the output.
  struct Record {
    int opens = 0;
    int plays = 0;
    int stops = 0;
    std::vector<std::int16_t> samples;
    SampleSource* source = nullptr;  // while playing
    // Samples asked for inside `play`: an output's thread that asks for its
    // first buffer before `play` has returned.
    std::size_t pullOnPlay = 0;
    // How many of the samples pulled have been heard, where the test keeps
    // its own device's time; by default, the samples pulled less the
    // output's latency, known once more than that have been pulled.
    std::function<std::optional<std::int64_t>()> heard;

    // Asks the source for `count` more samples, as the device would;
    // nothing when it is not playing.
    void pull(std::size_t count) {
      if (source == nullptr) return;
      std::vector<std::int16_t> buffer(count);
      source->render(buffer);
      samples.insert(samples.end(), buffer.begin(), buffer.end());
    }
  };

  RecordingSampleOutput(std::shared_ptr<Record> record, bool opens, std::int64_t latency = 0)
      : record_(std::move(record)), opens_(opens), latency_(latency) {}

  bool open() override {
    ++record_->opens;
    return opens_;
  }
  bool play(SampleSource& source) override {
    ++record_->plays;
    record_->source = &source;
    if (record_->pullOnPlay > 0) record_->pull(record_->pullOnPlay);
    return true;
  }
  std::optional<std::int64_t> samplesHeard() const override {
    if (record_->heard) return record_->heard();
    const auto pulled = static_cast<std::int64_t>(record_->samples.size());
    if (pulled <= latency_) return std::nullopt;
    return pulled - latency_;
  }
  void stop() override {
    ++record_->stops;
    record_->source = nullptr;
  }

 private:
  std::shared_ptr<Record> record_;
  bool opens_;
  std::int64_t latency_;
};

}  // namespace pitboard
