#pragma once
// The one place where the system's errno values, and the few outcomes of
// this program's own that no errno value names, become the system's own
// error kinds.

#include "platform/files/file_names.hpp"
#include "platform/files/file_system.hpp"

namespace pitboard {

namespace posix {
// Outcomes that no errno value names (errno values are positive).
inline constexpr int UntrustedLinkError = -100;    // a symbolic link that is not followed
inline constexpr int SavedMeanwhileError = -101;   // saved by another program during the update
inline constexpr int BeingWrittenError = -102;     // held open for writing by another program
inline constexpr int NotARegularFileError = -103;  // a folder, a pipe or a device
}  // namespace posix

FileError fileErrorFromErrno(int error, NameKind kind);

// What the steps of a rewrite met. A lock held elsewhere is a lock
// violation whichever call saw it; a missing name during a rewrite means
// that the folder went away, never that the file may be created anew.
FileError rewriteError(int error);
// What the creation of a file met: a full disk or folder is no room for its
// entry.
FileError creationError(int error);
// The error of making a record file's side file, its cause told apart: the
// folder's rights, a folder standing at the side file's name.
FileError sideFileError(int error);

}  // namespace pitboard
