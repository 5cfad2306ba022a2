#pragma once

#include <memory>
#include <string>

#include "platform/files/file_names.hpp"
#include "platform/files/file_system.hpp"

namespace pitboard {

// The one place where Windows' error codes (those of DOS: 2 no such file,
// 3 no such path, 5 access denied, 32 sharing violation, ...; and the later
// ones that mean the same) become the system's own error kinds.
FileError fileErrorFromWindows(unsigned long error, NameKind kind);

// Folders and files through Windows' wide-character API. The program's
// 8-bit names are taken as code page 437, the characters of the DOS disks
// they come from, whatever the system's own code pages. Windows itself finds
// names without regard to case. The current folder starts as `startFolder`
// made absolute; changes are kept inside the object (the process's current
// folder is not changed).
std::unique_ptr<FileSystem> makeWindowsFileSystem(const std::wstring& startFolder = L".");

}  // namespace pitboard
