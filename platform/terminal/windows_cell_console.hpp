#pragma once
// The Windows console on standard output, as a console that keeps cells.

#include <memory>

#include "platform/terminal/cell_console.hpp"

namespace pitboard {

// The console's screen buffer, drawn with WriteConsoleOutputW from the top-
// left corner of its window as found, the cursor placed with
// SetConsoleCursorPosition; characters as the PC shows them. For as long as
// it lives the buffer holds at least the 80 by 25 cells of the PC's screen
// from there, and it is put back to its size as found afterwards. The
// console's colours, cursor shape and modes are never changed. Empty where
// standard output is not a console (a file, a pipe).
std::unique_ptr<CellConsole> makeWindowsCellConsole();

// The console is this process's alone (GetConsoleProcessList lists no
// other): it was made for the program, which was started from Explorer by a
// double-click, by a folder dropped on it or by "Open with", and its window
// closes as the program ends.
bool consoleIsThisProcessAlone();

}  // namespace pitboard
