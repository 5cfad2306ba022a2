#pragma once
// Standard output of a POSIX process, as the console sees it.

#include "platform/terminal/console_output.hpp"

namespace pitboard {

// Writes to file descriptor 1 with write(2): no buffering of its own, so each
// write of the console reaches the terminal as one piece.
class PosixConsoleOutput final : public ConsoleOutput {
 public:
  // Ignores SIGPIPE for the process: a reader that went away must be one
  // more write error to ignore, not the end of the run.
  PosixConsoleOutput();
  PosixConsoleOutput(const PosixConsoleOutput&) = delete;
  PosixConsoleOutput& operator=(const PosixConsoleOutput&) = delete;

  void write(std::string_view bytes) override;
  void keepRepair(std::string_view bytes) override;
};

}  // namespace pitboard
