#pragma once

#include <memory>

#include "platform/files/file_system.hpp"
#include "platform/files/posix_file_errors.hpp"

namespace pitboard {

// Folders and files of the POSIX system. The current folder starts as
// `startFolder`; changes are kept inside the object (the process's working
// folder is not changed).
std::unique_ptr<FileSystem> makePosixFileSystem(const char* startFolder = ".");

}  // namespace pitboard
