#include <fcntl.h>
#include <sys/resource.h>

#include "platform/sound/sound_outputs.hpp"

namespace pitboard {

namespace {

// What the sound libraries hold at most while they open and play (a
// PulseAudio client a dozen, ALSA's PulseAudio plug-in as many again), and
// what the sweep needs beside them (four at most), with room to spare.
constexpr rlim_t ForSoundAndSweep = 40;
// Above this limit there are enough whatever is open: not worth counting.
constexpr rlim_t PlentyOfDescriptors = 256;

}  // namespace

bool descriptorsToSpareForSound() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur > PlentyOfDescriptors)
    return true;
  rlim_t open = 0;
  for (rlim_t descriptor = 0; descriptor < limit.rlim_cur; ++descriptor)
    open += ::fcntl(static_cast<int>(descriptor), F_GETFD) != -1;
  return limit.rlim_cur - open >= ForSoundAndSweep;
}

}  // namespace pitboard
