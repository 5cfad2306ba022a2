// The end of a run, sound only, as the program makes it: five requests of
// 2000 Hz for one tick, then the silence and the end-of-run wait. Prints how
// long the end took after the silence, for the recording checks to report.

#include <chrono>
#include <cstdio>

#include "console/speaker.hpp"

int main() {
  using namespace std::chrono;
  pitboard::Speaker speaker;
  for (int request = 0; request < 5; ++request) speaker.tone(2000, 1.0f);
  const auto silenced = steady_clock::now();
  speaker.silence();
  speaker.awaitPlayedOut();
  const auto ended = steady_clock::now();
  std::printf("silence to end: %.1f ms\n", duration<double, std::milli>(ended - silenced).count());
  return 0;
}
