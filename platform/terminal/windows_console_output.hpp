#pragma once
// Standard output of a Windows process, as the console sees it.

#include "platform/terminal/console_output.hpp"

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

}  // namespace pitboard
