#pragma once
// Standard output of a Windows process, as the console sees it.

#include "platform/console_output.hpp"
#include "platform/console_settings.hpp"

namespace pitboard {

// Writes to the standard output handle with WriteFile, one piece per write.
// Where standard output is a console, it is made to read the same ECMA-48
// control sequences and UTF-8 text as a terminal for as long as the object
// lives (virtual-terminal processing on, output code page UTF-8), and is put
// back as found afterwards. A file or a pipe is left as it is.
class WindowsConsoleOutput final : public ConsoleOutput {
 public:
  WindowsConsoleOutput();
  ~WindowsConsoleOutput() override;
  WindowsConsoleOutput(const WindowsConsoleOutput&) = delete;
  WindowsConsoleOutput& operator=(const WindowsConsoleOutput&) = delete;

  void write(std::string_view bytes) override;

 private:
  void* output_;                   // the standard output handle
  bool console_ = false;           // it is a console, whose settings were changed
  unsigned long savedMode_ = 0;    // its mode as found
  unsigned int savedCodePage_ = 0; // its output code page as found, 0 if kept
};

// Looks at standard output as it is at the call, in the terms a terminal
// would be described in: a console (GetConsoleMode works on it, as it does
// not on a file or a pipe); one that reads control sequences (virtual-terminal
// processing is on) stands as TERM=xterm unless TERM says otherwise, one that
// does not as TERM=dumb; its output code page stands for the locale's
// character set; the size is that of its window. NO_COLOR and COLORTERM are
// taken from the environment as on a POSIX system.
StandardOutputFacts examineStandardOutput();

}  // namespace pitboard
