#include "platform/terminal/windows_console_output.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/system_platform.hpp"
#include "platform/windows_api.hpp"

namespace pitboard {

// A failed write does not stop the record sweep: it is kept for the end.
void WindowsConsoleOutput::write(std::string_view bytes) { writeStandardOutput(bytes); }

StandardOutputFacts examineStandardOutput() {
  StandardOutputFacts facts;
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  // The same test as makeWindowsCellConsole's: a console whose cells cannot
  // be had takes plain text.
  CONSOLE_SCREEN_BUFFER_INFO screen{};
  facts.isTerminal = output != nullptr && output != INVALID_HANDLE_VALUE &&
                     ::GetConsoleScreenBufferInfo(output, &screen);
  facts.noColor = environmentText("NO_COLOR");
  facts.colorTerm = environmentText("COLORTERM");
  if (!facts.isTerminal) return facts;

  facts.term = "windows-console";
  facts.wideConsole = true;
  // The console decides by its code page, not by the locale variables.
  facts.lcAll =
      ::GetConsoleOutputCP() == CP_UTF8 ? ".UTF-8" : "." + std::to_string(::GetConsoleOutputCP());
  facts.columns = screen.srWindow.Right - screen.srWindow.Left + 1;
  facts.rows = screen.srWindow.Bottom - screen.srWindow.Top + 1;
  return facts;
}

int standardErrorColumns() {
  CONSOLE_SCREEN_BUFFER_INFO screen{};
  if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &screen)) return 0;
  return screen.srWindow.Right - screen.srWindow.Left + 1;
}

}  // namespace pitboard
