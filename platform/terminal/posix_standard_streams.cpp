#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "platform/files/posix_file_system.hpp"
#include "platform/stop_signals.hpp"
#include "platform/terminal/standard_streams.hpp"

namespace pitboard {

void openMissingStandardStreams() {
  for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
    if (::fcntl(stream, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is the missing stream's own.
    const int opened = ::open("/dev/null", stream == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != stream) ::close(opened);
  }
}

namespace {

StandardOutputState outputState;

// A terminal that went away (its window closed) answers EIO: nobody reads
// there any more, as with a pipe whose reader has gone.
bool terminalGone(unsigned long systemError) {
  struct stat info {};
  return systemError == EIO && ::fstat(STDOUT_FILENO, &info) == 0 && S_ISCHR(info.st_mode);
}

}  // namespace

void noteStandardOutputError(unsigned long systemError) {
  if (standardOutputStopped()) return;
  if (systemError == EPIPE || terminalGone(systemError))
    outputState.readerGone = true;
  else
    outputState.failure = fileErrorFromErrno(static_cast<int>(systemError), NameKind::File);
}

bool standardOutputStopped() {
  return outputState.readerGone || outputState.failure != FileError::None;
}

void writeStandardOutput(std::string_view bytes) {
  while (!bytes.empty() && !standardOutputStopped()) {
    const ssize_t put = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    // A write that waits (a terminal held by Ctrl+S, a pipe nobody reads)
    // is given up at a stop, which ends the run.
    if (put < 0 && errno == EINTR) {
      if (stopSignalArrived()) return;
      continue;
    }
    // A write that takes nothing is a full disk, as for the record files.
    if (put <= 0) noteStandardOutputError(put < 0 ? static_cast<unsigned long>(errno) : ENOSPC);
    if (put <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

namespace {

// Standard error's bytes: a failure there is nowhere to be told of; a write
// that waits is given up at a stop, as standard output's is.
void writeStandardError(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(STDERR_FILENO, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR && !stopSignalArrived()) continue;
    if (put <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

}  // namespace

void writeTextLines(TextStream stream, std::string_view utf8Lines) {
  if (stream == TextStream::Output)
    writeStandardOutput(utf8Lines);
  else
    writeStandardError(utf8Lines);
}

void writeDocumentText(std::string_view utf8) { writeStandardOutput(utf8); }

StandardOutputState closeStandardOutput() {
  if (std::fflush(stdout) != 0) noteStandardOutputError(static_cast<unsigned long>(errno));
  if (std::fclose(stdout) != 0) noteStandardOutputError(static_cast<unsigned long>(errno));
  return outputState;
}

}  // namespace pitboard
