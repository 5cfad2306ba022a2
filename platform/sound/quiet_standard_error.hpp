#pragma once
// While quiet, what the process writes to standard error goes nowhere. The
// libraries beneath a sound device print their failures there while SDL
// looks for a device (PulseAudio's "Failed to create secure directory" where
// the home folder may not be written, for one); this program says nothing
// when there is no sound to be had. Standard error is the process's, and the
// program's own diagnostics go there once the run ends: it is given back at
// the latest then, even while a device is still being looked for.

#include <mutex>

namespace pitboard {

class QuietStandardError {
 public:
  QuietStandardError() = default;
  ~QuietStandardError() { giveBack(); }

  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

  // Standard error to nowhere, unless it has been given back for good.
  void quiet();
  // Standard error as it was; from any thread.
  void giveBack();
  // The same, and it stays so.
  void giveBackForGood();

 private:
  void restore();  // with the lock held

  std::mutex lock_;
  int saved_ = -1;  // the descriptor standard error had while quiet, or -1
  bool forGood_ = false;
};

// Standard error quiet from its making to its end (unless given back for
// good meanwhile).
class QuietWhile {
 public:
  explicit QuietWhile(QuietStandardError& quiet) : quiet_(quiet) { quiet_.quiet(); }
  ~QuietWhile() { quiet_.giveBack(); }

  QuietWhile(const QuietWhile&) = delete;
  QuietWhile& operator=(const QuietWhile&) = delete;

 private:
  QuietStandardError& quiet_;
};

}  // namespace pitboard
