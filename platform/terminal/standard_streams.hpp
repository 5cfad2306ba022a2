#pragma once
// Standard input, output and error as the program needs them at its start.

namespace pitboard {

// Opens any of the three standard streams that the program was started
// without on the null device, before anything else opens a file: otherwise
// the next file opened would take its number, and what is written to that
// stream (the screen, a library's message) would land in a record file.
void openMissingStandardStreams();

}  // namespace pitboard
