#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "speaker/sound_device.hpp"
#include "speaker/speaker.hpp"

namespace pitboard {
namespace {

// Through waveOut where a sound device opens, silently where none does: the
// closing requests take their time either way. Request 5 returns at the 99th
// tone tick, 98 ticks (168.2 ms) after the first, which comes 0 to 55 ms
// after the first request.
TEST(WaveOutSoundDevice, PlaysTheClosingRequestsWithTheirTiming) {
  using namespace std::chrono;
  Speaker speaker(makeSoundDevice());
  const auto start = steady_clock::now();
  for (int request = 0; request < 5; ++request) speaker.tone(2000, 1.0f);
  const auto elapsed = duration_cast<microseconds>(steady_clock::now() - start).count();
  speaker.silence();
  const auto silenced = steady_clock::now();
  speaker.awaitPlayedOut();
  const auto playOut = duration_cast<milliseconds>(steady_clock::now() - silenced).count();
  EXPECT_GE(elapsed, 168200);
  EXPECT_LE(elapsed, 168200 + 54925 + 50000) << "a loaded machine may hold the run up a little";
  EXPECT_LE(playOut, 300) << "the end of the run waits for the sound only a little";
}

}  // namespace
}  // namespace pitboard
