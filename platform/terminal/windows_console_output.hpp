#pragma once
// Standard output of a Windows process, as the console sees it.

#include "platform/terminal/console_output.hpp"
#include "platform/terminal/console_settings.hpp"

namespace pitboard {

// Writes to the standard output handle with WriteFile, one piece per write.
// A console takes the bytes in its own code page, as found; the screen is
// drawn there as cells (windows_cell_console.hpp), not as bytes.
class WindowsConsoleOutput final : public ConsoleOutput {
 public:
  WindowsConsoleOutput() = default;
  WindowsConsoleOutput(const WindowsConsoleOutput&) = delete;
  WindowsConsoleOutput& operator=(const WindowsConsoleOutput&) = delete;

  void write(std::string_view bytes) override;
};

// Looks at standard output as it is at the call, in the terms a terminal
// would be described in: a console (GetConsoleScreenBufferInfo works on
// it, as it does not on a file or a pipe) stands as a terminal that the screen can be drawn
// on, whatever TERM says, since it is drawn as cells; its output code page
// stands for the locale's character set; the size is that of its window.
// NO_COLOR and COLORTERM are taken from the environment as on a POSIX
// system.
StandardOutputFacts examineStandardOutput();

}  // namespace pitboard
