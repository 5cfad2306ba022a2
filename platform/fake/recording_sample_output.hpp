#pragma once
// A sound output for tests: it opens or refuses as told, and asks its source
// for samples only when the test pulls them, keeping what was made.

#include <cstddef>
#include <cstdint>
#include <memory>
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
  std::int64_t latencySamples() const override { return latency_; }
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
