/*
 * Tries the given outputs in order and keeps the first that opens; playing, latency and stopping
 * then go straight to that one. They need an open() that returned true, since open_ is null until
 * then.
 */
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/sound/sound_outputs.hpp"

namespace pitboard {

namespace {

class FirstOpen final : public SampleOutput {
 public:
  explicit FirstOpen(std::vector<std::unique_ptr<SampleOutput>> outputs)
      : outputs_(std::move(outputs)) {}

  bool open() override {
    for (const auto& output : outputs_) {
      // Looked at before each try, so an abandon() during a slow, failing open keeps the next
      // output from being tried.
      if (abandoned_.load(std::memory_order_acquire))
        return false;  // nobody waits for the next one
      if (output->open()) {
        open_ = output.get();
        return true;
      }
    }
    return false;
  }

  bool play(SampleSource& source) override { return open_->play(source); }
  std::int64_t latencySamples() const override { return open_->latencySamples(); }
  void stop() override { open_->stop(); }

  void abandon() override {
    abandoned_.store(true, std::memory_order_release);
    // The flag is set first, so open() cannot move on to another output once these calls have
    // ended the current try.
    for (const auto& output : outputs_) output->abandon();
  }

 private:
  const std::vector<std::unique_ptr<SampleOutput>> outputs_;
  SampleOutput* open_ = nullptr;  // once open
  std::atomic<bool> abandoned_{false};
};

}  // namespace

std::unique_ptr<SampleOutput> firstThatOpens(std::vector<std::unique_ptr<SampleOutput>> outputs) {
  return std::make_unique<FirstOpen>(std::move(outputs));
}

}  // namespace pitboard
