#include "platform/terminal/posix_console_output.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform/terminal/console_settings.hpp"
#include "platform/terminal/posix_terminal_repair.hpp"
#include "platform/terminal/standard_streams.hpp"

namespace pitboard {

// With the signal ignored, a write to a pipe without a reader fails with EPIPE.
PosixConsoleOutput::PosixConsoleOutput() { std::signal(SIGPIPE, SIG_IGN); }

// A failed write does not stop the record sweep: it is kept for the end.
void PosixConsoleOutput::write(std::string_view bytes) { writeStandardOutput(bytes); }

void PosixConsoleOutput::keepRepair(std::string_view bytes) {
  terminal_repair::keepScreenRepair(bytes);
}

// Standard output and the environment: whether fd 1 is a terminal, TERM,
// COLORTERM, NO_COLOR, the locale variables and the terminal's size.
StandardOutputFacts examineStandardOutput() {
  StandardOutputFacts facts;
  facts.isTerminal = ::isatty(STDOUT_FILENO) == 1;
  facts.term = environmentText("TERM");
  facts.colorTerm = environmentText("COLORTERM");
  facts.noColor = environmentText("NO_COLOR");
  facts.lcAll = environmentText("LC_ALL");
  facts.lcCtype = environmentText("LC_CTYPE");
  facts.lang = environmentText("LANG");
  winsize size{};
  // Where the size cannot be had, columns and rows stay 0, and decideConsoleSettings falls back to
  // 80 and 25.
  if (facts.isTerminal && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0) {
    facts.columns = size.ws_col;
    facts.rows = size.ws_row;
  }
  return facts;
}

int standardErrorColumns() {
  winsize size{};
  if (::isatty(STDERR_FILENO) != 1 || ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

}  // namespace pitboard
