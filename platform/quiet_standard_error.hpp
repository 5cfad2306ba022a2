#pragma once
// While one lives, what the process writes to standard error goes nowhere.
// The libraries beneath a sound device print their failures there while SDL
// looks for a device (ALSA's "cannot find card", for one); this program says
// nothing when there is no sound to be had.

namespace pitboard {

class QuietStandardError {
 public:
  QuietStandardError();
  ~QuietStandardError();

  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_ = -1;  // the descriptor standard error had, or -1
};

}  // namespace pitboard
