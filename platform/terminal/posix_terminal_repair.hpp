#pragma once
// The terminal put back from a signal handler, for the ends of the process
// that cannot go through the run's own end (a quit or a fault signal). Each
// part that changes the terminal keeps here what puts it back, for as long as
// its change stands. Everything here is safe in a signal handler.

#include <termios.h>

#include <string_view>

namespace pitboard::terminal_repair {

// The bytes that undo what the screen's output changed (at most 32, longer
// ones are cut); empty once nothing needs undoing.
void keepScreenRepair(std::string_view bytes);
// The settings of the terminal on standard input as found before they were
// changed; dropped once they are back.
void keepSettings(const termios& found);
void dropSettings();

// Writes the screen's repair to standard output and puts the found settings
// back on standard input, each at most once.
void repairTerminal();

}  // namespace pitboard::terminal_repair
