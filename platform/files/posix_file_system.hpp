#pragma once

#include <memory>

#include "platform/files/file_names.hpp"
#include "platform/files/file_system.hpp"

namespace pitboard {

// The one place where the system's errno values become the system's own
// error kinds.
FileError fileErrorFromErrno(int error, NameKind kind);

// Folders and files of the POSIX system. The current folder starts as
// `startFolder`; changes are kept inside the object (the process's working
// folder is not changed).
std::unique_ptr<FileSystem> makePosixFileSystem(const char* startFolder = ".");

}  // namespace pitboard
