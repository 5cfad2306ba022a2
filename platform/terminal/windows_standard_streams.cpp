#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/files/windows_file_system.hpp"
#include "platform/terminal/standard_streams.hpp"
#include "platform/windows_api.hpp"
#include "platform/windows_text.hpp"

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

namespace {

HANDLE handleOf(TextStream stream) {
  return ::GetStdHandle(stream == TextStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

// The text through the console's wide-character output, which shows every
// character whatever the console's code page; false where the handle is no
// console (a file, a pipe, the null device), which takes bytes instead.
bool writeToConsole(HANDLE handle, std::string_view utf8) {
  DWORD mode = 0;
  if (!::GetConsoleMode(handle, &mode)) return false;
  const std::wstring wide = wideText(utf8);
  for (std::wstring_view rest = wide; !rest.empty();) {
    DWORD put = 0;
    const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 8192));
    if (!::WriteConsoleW(handle, rest.data(), asked, &put, nullptr) || put == 0) break;
    rest.remove_prefix(put);
  }
  return true;
}

// Windows' own line ends, CR LF, for every LF that has no CR before it.
std::string withCrLf(std::string_view lines) {
  std::string ended;
  ended.reserve(lines.size() + lines.size() / 40);
  char before = '\0';
  for (const char c : lines) {
    if (c == '\n' && before != '\r') ended += '\r';
    ended += c;
    before = c;
  }
  return ended;
}

// Standard error's bytes: a failure there is nowhere to be told of.
void writeStandardError(std::string_view bytes) {
  const HANDLE error = handleOf(TextStream::Error);
  while (!bytes.empty()) {
    const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
    DWORD put = 0;
    if (!::WriteFile(error, bytes.data(), asked, &put, nullptr) || put == 0) return;
    bytes.remove_prefix(put);
  }
}

}  // namespace

void writeTextLines(TextStream stream, std::string_view utf8Lines) {
  if (writeToConsole(handleOf(stream), utf8Lines)) return;
  if (stream == TextStream::Output)
    writeStandardOutput(withCrLf(utf8Lines));
  else
    writeStandardError(withCrLf(utf8Lines));
}

void writeDocumentText(std::string_view utf8) {
  if (!writeToConsole(handleOf(TextStream::Output), utf8)) writeStandardOutput(utf8);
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
