#pragma once
// A sound output for tests: it opens or refuses as told, and hands buffers
// of samples to its source only when a test asks, keeping what was made.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/sample_output.hpp"

namespace pitboard {

class RecordingSampleOutput final : public SampleOutput {
 public:
  struct Record {
    int opens = 0;
    int closes = 0;
    std::vector<std::int16_t> samples;
  };

  // `record` outlives the output, so a test can look after the output is gone.
  RecordingSampleOutput(Record& record, bool opens) : record_(record), opens_(opens) {}

  bool open(SampleSource& source) override {
    ++record_.opens;
    if (opens_) source_ = &source;
    return opens_;
  }
  void playOutAndClose() override {
    ++record_.closes;
    source_ = nullptr;
  }

  // Asks the source for `count` more samples, as the device would.
  void pull(std::size_t count) {
    if (source_ == nullptr) return;
    std::vector<std::int16_t> buffer(count);
    source_->render(buffer);
    record_.samples.insert(record_.samples.end(), buffer.begin(), buffer.end());
  }

 private:
  Record& record_;
  bool opens_;
  SampleSource* source_ = nullptr;
};

}  // namespace pitboard
