#pragma once
// A sound output for tests: it opens or refuses as told, at once or only when
// the test lets it, and hands buffers of samples to its source only when a
// test asks, keeping what was made.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "platform/sound/sample_output.hpp"

namespace pitboard {

class RecordingSampleOutput final : public SampleOutput {
 public:
  // Shared with the test: the output may be opened on a thread that outlives
  // the test's own objects.
  struct Record {
    std::atomic<int> opens{0};
    std::atomic<int> plays{0};
    std::atomic<int> stops{0};
    std::atomic<int> abandons{0};  // the run's end has begun
    std::atomic<std::chrono::steady_clock::time_point> lastPull{};
    std::vector<std::int16_t> samples;
  };

  // `openReturns`, where given, holds the open until it is ready (a promise
  // of the test kept or dropped): a device that takes its time, or never
  // answers while the test runs.
  RecordingSampleOutput(std::shared_ptr<Record> record, bool opens, std::int64_t latency = 0,
                        std::shared_future<void> openReturns = {})
      : record_(std::move(record)),
        opens_(opens),
        latency_(latency),
        openReturns_(std::move(openReturns)) {}

  bool open() override {
    ++record_->opens;
    if (openReturns_.valid()) openReturns_.wait();
    return opens_;
  }
  bool play(SampleSource& source) override {
    ++record_->plays;
    source_ = &source;
    return true;
  }
  std::int64_t latencySamples() const override { return latency_; }
  void abandon() override { ++record_->abandons; }
  // As a device's lock would: a buffer being made is finished first.
  void stop() override {
    const std::lock_guard making(making_);
    ++record_->stops;
    source_ = nullptr;
  }

  // Asks the source for `count` more samples, as the device would; nothing
  // when it is not playing.
  void pull(std::size_t count) {
    const std::lock_guard making(making_);
    SampleSource* source = source_.load();
    if (source == nullptr) return;
    std::vector<std::int16_t> buffer(count);
    source->render(buffer);
    record_->samples.insert(record_->samples.end(), buffer.begin(), buffer.end());
    record_->lastPull.store(std::chrono::steady_clock::now());
  }

 private:
  std::shared_ptr<Record> record_;
  bool opens_;
  std::int64_t latency_;
  std::shared_future<void> openReturns_;
  std::atomic<SampleSource*> source_{nullptr};  // set on whichever thread starts the playing
  std::mutex making_;
};

}  // namespace pitboard
