#include "platform/terminal/windows_console_output.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/terminal/console_settings.hpp"
#include "platform/terminal/standard_streams.hpp"
#include "platform/windows_api.hpp"

namespace pitboard {

// A failed write does not stop the record sweep: it is kept for the end.
void WindowsConsoleOutput::write(std::string_view bytes) { writeStandardOutput(bytes); }

// Standard output in the terms a terminal would be described in: a console
// (GetConsoleScreenBufferInfo works on it, as it does not on a file or a
// pipe) stands as a terminal that the screen can be drawn on, whatever TERM
// says, since it is drawn as cells; its output code page stands for the
// locale's character set; the size is that of its window. Text that goes to
// no console is the program's UTF-8. NO_COLOR and COLORTERM are taken from
// the environment as on a POSIX system.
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
  facts.textInUtf8 = true;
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
