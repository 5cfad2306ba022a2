/*
 * Gives the rest of the program its Windows side: the installation folder, the streams, console,
 * files and keyboard, and the arguments. Text stays UTF-8 outside and is widened just before a
 * Windows call. The folder checks and the file system all start from the onDisk path of an
 * InstallationFolder.
 */
#include <memory>

#include "platform/files/windows_file_system.hpp"
#include "platform/system_platform.hpp"
#include "platform/terminal/standard_streams.hpp"
#include "platform/terminal/windows_cell_console.hpp"
#include "platform/terminal/windows_console_output.hpp"
#include "platform/terminal/windows_keyboard.hpp"
#include "platform/windows_api.hpp"
#include "platform/windows_command_line.hpp"
#include "platform/windows_text.hpp"

namespace pitboard {

InstallationFolder findInstallationFolder(const std::string& typed) {
  const std::wstring onDisk = wideText(typed.empty() ? "." : typed);
  // Asked with no buffer, the call returns the length with the closing null: 7 for "C:\Sim". That
  // null stays in the string, so the text is read through c_str(); on failure a lone null gives an
  // empty path.
  std::wstring whole(::GetFullPathNameW(onDisk.c_str(), 0, nullptr, nullptr), L'\0');
  if (whole.empty() ||
      ::GetFullPathNameW(onDisk.c_str(), static_cast<DWORD>(whole.size()), whole.data(), nullptr) == 0)
    whole.assign(1, L'\0');
  return {typed, typed.empty() ? "." : typed, utf8Text(whole.c_str())};
}

SystemPlatform makeSystemPlatform(const InstallationFolder& installation) {
  SystemPlatform platform;
  platform.output = std::make_unique<WindowsConsoleOutput>();
  // Must follow the output's construction, which turns control sequences on: examined earlier, a
  // console without them would be described as TERM=dumb.
  platform.outputFacts = examineStandardOutput();
  platform.cells = makeWindowsCellConsole();
  platform.windowClosesAtEnd = consoleWindowClosesAtEnd();
  platform.files = makeFileSystem(installation);
  platform.keyboard = makeKeyboard();
  return platform;
}

// A console whose cells can be had, as makeWindowsCellConsole tells one.
bool consoleWindowClosesAtEnd() {
  return examineStandardOutput().isTerminal && consoleIsThisProcessAlone();
}

std::unique_ptr<Keyboard> makeKeyboard() { return std::make_unique<WindowsKeyboard>(); }

std::unique_ptr<FileSystem> makeFileSystem(const InstallationFolder& installation) {
  // The path is made absolute on construction, so a later change of the process's current folder
  // does not move it.
  return makeWindowsFileSystem(wideText(installation.onDisk));
}

FileError examineFolder(const InstallationFolder& folder) {
  const std::wstring path = wideText(folder.onDisk);
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return fileErrorFromWindows(::GetLastError(), NameKind::Folder);
  // Needed before the open below, since backup semantics let CreateFileW open plain files as well
  // as folders.
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return FileError::NoSuchPath;
  // Listing it is what the run needs of it.
  const HANDLE opened = ::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (opened == INVALID_HANDLE_VALUE)
    return fileErrorFromWindows(::GetLastError(), NameKind::Folder);
  ::CloseHandle(opened);
  return FileError::None;
}

// False for a missing path as well as for a folder, so false does not prove that the folder
// exists.
bool isThereButNoFolder(const InstallationFolder& folder) {
  const DWORD attributes = ::GetFileAttributesW(wideText(folder.onDisk).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The C runtime's argv holds the system's ANSI code page, split by Windows'
// rules without the mend of a folder's closing backslash; the wide command
// line holds every name as typed.
std::vector<std::string> commandLineArguments(int, char**) {
  // The program's own name is dropped by the split: "pitboard --list" gives just "--list".
  return argumentsOfCommandLine(utf8Text(::GetCommandLineW()));
}

char pathSeparator() { return '\\'; }

}  // namespace pitboard
