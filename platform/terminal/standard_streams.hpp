#pragma once
// Standard input, output and error as the program needs them: at its start,
// what they are, the writes to standard output, and what became of them.

#include <cstdint>
#include <string_view>

#include "platform/files/file_system.hpp"
#include "platform/terminal/console_settings.hpp"

namespace pitboard {

// Opens any of the three standard streams that the program was started
// without on the null device, before anything else opens a file: otherwise
// the next file opened would take its number, and what is written to that
// stream (the screen, a library's message) would land in a record file.
void openMissingStandardStreams();

// What standard output is, as it is at the call, for the screen's settings
// and for output that does not go through a ConsoleOutput (the records
// board).
StandardOutputFacts examineStandardOutput();

// The columns of the terminal on standard error; 0 when it is no terminal.
int standardErrorColumns();

// The bytes to standard output unchanged (no CR is added before a LF on any
// system). A failed write is kept for the end (closeStandardOutput), and
// what follows it dropped.
void writeStandardOutput(std::string_view bytes);

// The two streams that text for a person goes to.
enum class TextStream : std::uint8_t { Output, Error };

// Text for a person to read (the help, the records board, the plain
// messages), UTF-8 with LF line ends: on a Windows console written through
// its wide-character output, as the screen is, so that every character shows
// whatever the console's code page; redirected on Windows as UTF-8 with CR LF
// line ends (a LF after a CR already stays one), as all the program's other
// text there; elsewhere as it is. Standard output's failures are kept as
// writeStandardOutput keeps them; those of standard error are not: there is
// nowhere left to tell of them.
void writeTextLines(TextStream stream, std::string_view utf8Lines);

// Text for a program to read (the board as JSON or CSV), UTF-8, to standard
// output: its bytes as they are, but on a Windows console, which shows it
// through its wide-character output as writeTextLines does.
void writeDocumentText(std::string_view utf8);

// What became of the bytes written to standard output by every writer of
// the program (writeStandardOutput, the screen, the C library's stdout).
struct StandardOutputState {
  // The first failure of a write, of the final flush or of the close; None
  // while every byte went out. Bytes after it are dropped, never retried.
  FileError failure = FileError::None;
  // Nobody reads any more (a pipe whose reader has gone, a terminal whose
  // window was closed): no failure to report, as other tools end quietly
  // then; later bytes are dropped too.
  bool readerGone = false;
};

// Writers of standard output note here what the system said of a write.
// POSIX: an errno value; Windows: a GetLastError value.
void noteStandardOutputError(unsigned long systemError);
// Whether a writer is to drop its bytes: an earlier write failed.
bool standardOutputStopped();

// The program's last use of standard output: the C library's stdout is
// flushed and closed, as the last thing the program does with it; then
// what became of all the bytes.
StandardOutputState closeStandardOutput();

}  // namespace pitboard
