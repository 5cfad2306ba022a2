#pragma once

#include <cstdint>
#include <vector>

#include "platform/sound_device.hpp"

namespace pitboard {

// A sound device whose time passes only when a test says so: each step()
// is one tone tick. It records the divisor sounding after every tick.
class SteppingSoundDevice final : public SoundDevice {
 public:
  void start(ToneSource& source) override { source_ = &source; }
  void finish() override {
    source_ = nullptr;
    finished = true;
  }

  void step() {
    if (!source_) return;
    source_->tick(ticks_++ % 32 == 0);
    sounded.push_back(source_->soundingDivisor());
  }

  std::vector<std::uint16_t> sounded;
  bool finished = false;

 private:
  ToneSource* source_ = nullptr;
  std::uint64_t ticks_ = 0;
};

}  // namespace pitboard
