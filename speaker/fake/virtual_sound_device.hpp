#pragma once
// A sound device on a virtual clock that a test moves on tone tick by tone
// tick, noting what the speaker sounds after every tick.

#include <cstdint>
#include <vector>

#include "speaker/sound_device.hpp"

namespace pitboard {

class VirtualSoundDevice final : public SoundDevice {
 public:
  // The system clock first ticks on tone tick `firstSystemTick` (ticks are
  // counted from 1 after the start), then on every 32nd.
  explicit VirtualSoundDevice(int firstSystemTick = 1) : firstSystemTick_(firstSystemTick) {}

  void start(ToneSource& source) override;
  // The rounds of the run's wait move this clock on themselves.
  void awaitTicks(ToneQueue&, std::chrono::nanoseconds) override {}
  bool audible() const override { return audible_; }
  void finish() override { ++finishes_; }

  // As a device that plays silently would be.
  void playSilently() { audible_ = false; }

  // Moves the clock on; nothing ticks before the start.
  void advance(int ticks = 1);
  // What the next sample would sound (this takes in a silence).
  std::uint16_t soundingNow();

  int starts() const { return starts_; }
  int finishes() const { return finishes_; }
  int ticksElapsed() const { return static_cast<int>(sounded_.size()); }
  // The divisor sounding after each tick so far (0: speaker off).
  const std::vector<std::uint16_t>& sounded() const { return sounded_; }
  // The ticks (counted from 1) that made room for a waiting request.
  const std::vector<int>& ticksMakingRoom() const { return ticksMakingRoom_; }

 private:
  int firstSystemTick_;
  bool audible_ = true;
  ToneSource* source_ = nullptr;
  int starts_ = 0;
  int finishes_ = 0;
  std::vector<std::uint16_t> sounded_;
  std::vector<int> ticksMakingRoom_;
};

}  // namespace pitboard
