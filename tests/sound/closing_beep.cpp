// The end of a run, sound only, as the program makes it: five requests of
// 2000 Hz for one tick, then the silence and the end-of-run wait. Prints how
// long the end took after the silence, for the recording checks to report.
//
// The sound output opens in the background from the speaker's making on; a
// run gives it the time of its sweep before the first tone, and the first
// tone waits a few ticks at most for an opening under way. This stands in
// for a sweep, so that what is recorded is the output's sound whatever its
// opening takes.

#include <chrono>
#include <cstdio>
#include <thread>

#include "speaker/speaker.hpp"

int main() {
  using namespace std::chrono;
  pitboard::Speaker speaker;
  std::this_thread::sleep_for(milliseconds(300));
  for (int request = 0; request < 5; ++request) speaker.tone(2000, 1.0f);
  const auto silenced = steady_clock::now();
  speaker.silence();
  speaker.awaitPlayedOut();
  const auto ended = steady_clock::now();
  std::printf("silence to end: %.1f ms\n", duration<double, std::milli>(ended - silenced).count());
  return 0;
}
