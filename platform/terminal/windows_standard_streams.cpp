#include <cstdio>
#include <string_view>

#include "platform/files/windows_file_system.hpp"
#include "platform/terminal/standard_streams.hpp"
#include "platform/windows_api.hpp"

namespace pitboard {

// Windows hands out file handles that are never the standard ones, whatever
// the process was started with: nothing to do.
void openMissingStandardStreams() {}

namespace {

StandardOutputState outputState;

}  // namespace

void noteStandardOutputError(unsigned long systemError) {
  if (standardOutputStopped()) return;
  if (systemError == ERROR_NO_DATA || systemError == ERROR_BROKEN_PIPE ||
      systemError == ERROR_PIPE_NOT_CONNECTED)
    outputState.readerGone = true;
  else
    outputState.failure = fileErrorFromWindows(systemError, NameKind::File);
}

bool standardOutputStopped() {
  return outputState.readerGone || outputState.failure != FileError::None;
}

void writeStandardOutput(std::string_view bytes) {
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  while (!bytes.empty() && !standardOutputStopped()) {
    const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
    DWORD put = 0;
    if (!::WriteFile(output, bytes.data(), asked, &put, nullptr)) {
      noteStandardOutputError(::GetLastError());
      return;
    }
    // A write that takes nothing is a full disk, as for the record files.
    if (put == 0) {
      noteStandardOutputError(ERROR_DISK_FULL);
      return;
    }
    bytes.remove_prefix(put);
  }
}

// The C runtime's stdout writes through the same handle: a failure of its
// flush leaves the system's error behind.
StandardOutputState closeStandardOutput() {
  ::SetLastError(ERROR_SUCCESS);
  if (std::fflush(stdout) != 0) noteStandardOutputError(::GetLastError());
  if (std::fclose(stdout) != 0) noteStandardOutputError(::GetLastError());
  return outputState;
}

}  // namespace pitboard
