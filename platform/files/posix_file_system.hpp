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

// The folder `name` (a path) of `folder` (AT_FDCWD: the working folder)
// opened as the file system opens the folders it works in: by way of its
// "." entry, so that one that may not be entered fails here; read where it
// may be read, search-only where it may only be entered. A descriptor, or
// -1 with errno.
int openFolderAt(int folder, const char* name);

}  // namespace pitboard
