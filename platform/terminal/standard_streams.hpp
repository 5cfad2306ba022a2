#pragma once
// Standard input, output and error as the program needs them at its start,
// and what became of what it wrote to standard output.

#include "platform/files/file_system.hpp"

namespace pitboard {

// Opens any of the three standard streams that the program was started
// without on the null device, before anything else opens a file: otherwise
// the next file opened would take its number, and what is written to that
// stream (the screen, a library's message) would land in a record file.
void openMissingStandardStreams();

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
