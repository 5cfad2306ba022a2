#pragma once
// Where the console's bytes go: standard output, whatever it is (a terminal,
// a file, a pipe). The console decides what the bytes are; this only
// carries them.

#include <string_view>

namespace pitboard {

class ConsoleOutput {
 public:
  virtual ~ConsoleOutput() = default;

  // Hands all the bytes to standard output, in order, as one piece where the
  // system allows it. A failure does not stop the record sweep: it is kept
  // for the program's end (closeStandardOutput), and nothing is retried.
  virtual void write(std::string_view bytes) = 0;

  // The bytes that undo what the console changed on the terminal, sent
  // should the process end at once by a signal that skips the run's own end
  // (a quit, a fault); empty once nothing needs undoing. An output that
  // nothing outlives keeps none.
  virtual void keepRepair(std::string_view bytes) { static_cast<void>(bytes); }
};

}  // namespace pitboard
