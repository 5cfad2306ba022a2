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
  // system allows it. Failures are swallowed: a console that cannot be
  // written to must not stop the record sweep, and nothing is retried later.
  virtual void write(std::string_view bytes) = 0;
};

}  // namespace pitboard
