#pragma once
// After a tick that made room for a waiting tone request, the run's time to
// act before the tone timer goes on: on the PC the next tick came one tone
// tick later, in which the run queued its tone and, at the end of a run,
// silenced the speaker. A device whose ticks can come faster than that (made
// ahead of time, or caught up after a delay) waits here, so that what the
// run does is played from that tick on.

#include <chrono>

#include "speaker/sound_device.hpp"
#include "speaker/tone_clock.hpp"

namespace pitboard {

inline void awaitTheRun(ToneSource& source) {
  constexpr auto TimeToAct =
      std::chrono::nanoseconds(1'000'000'000LL * tone_clock::ToneTickDivisor / tone_clock::InputHz);
  source.awaitTheRun(TimeToAct);
}

}  // namespace pitboard
