#include "console/silent_sound_device.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "console/speaker.hpp"

namespace pitboard {
namespace {

// Without sound the closing requests still take their time: request 5
// returns at the 99th tone tick, 98 ticks (168.2 ms) after the first, which
// comes 0 to 55 ms after the first request.
TEST(SilentSoundDevice, PlaysTheClosingRequestsWithTheirTiming) {
  using namespace std::chrono;
  Speaker speaker(std::make_unique<SilentSoundDevice>());
  const auto start = steady_clock::now();
  for (int request = 0; request < 5; ++request) speaker.tone(2000, 1.0f);
  const auto elapsed = duration_cast<microseconds>(steady_clock::now() - start).count();
  speaker.silence();
  speaker.awaitPlayedOut();
  EXPECT_GE(elapsed, 168200);
  EXPECT_LE(elapsed, 168200 + 54925 + 50000) << "a loaded machine may hold the run up a little";
}

}  // namespace
}  // namespace pitboard
