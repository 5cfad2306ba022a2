#pragma once
// The opens of the POSIX realisation: each one retried when a signal cuts
// it short (unless the signal asks the run to stop), each one safe against
// a name that another user of a shared folder puts in the way meanwhile. A
// symbolic link is followed only where its owner is root or the owner of
// what it leads to, as the kernel's protected links and web servers'
// "symlinks if owner match" do.

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "platform/files/posix_system_calls.hpp"

namespace pitboard::posix {

// openat with O_CLOEXEC and O_NOCTTY.
[[nodiscard]] Descriptor openAt(int folder, const char* name, int flags, mode_t mode = 0);

// The folder `name` (a path) of `folder` (AT_FDCWD: the working folder)
// opened as the file system opens the folders it works in: by way of its
// "." entry, so that one that may not be entered fails here, as a change
// into it would; read where it may be read (it can then be flushed),
// search-only where it may only be entered.
[[nodiscard]] Descriptor openFolderAt(int folder, const char* name);
// The same for the folders at the end of `path` (names joined by "/"), in
// one call, only where none of them is a symbolic link: ELOOP (or ENOTDIR)
// where one is, ENOSYS where the system cannot tell in one call.
[[nodiscard]] Descriptor openFolderPathWithoutLinks(int folder, const std::string& path);
// The folder `name` of `folder`, through a symbolic link only where it is
// trusted (UntrustedLinkError otherwise).
[[nodiscard]] Descriptor openTrustedFolderAt(int folder, const char* name);

// Where an opened file is: its folder (a descriptor the caller closes, or -1
// for the folder the name was looked up in) and its name there.
struct Target {
  int folder = -1;
  std::string name;
};

// Opens the file `name` of `folder` with `flags` (and O_NOFOLLOW: the name
// itself is opened, never a link that takes its place meanwhile),
// following links link by link where they are trusted (UntrustedLinkError
// otherwise, and the file is closed unread). `info` gets the file's status.
// `target` is where the file was found; a folder it holds from an earlier
// call is closed first, so that the call may be made again with it.
// Returns 0 or the error.
[[nodiscard]] int openTrusted(int folder, const std::string& name, int flags, Target& target,
                              int& fd, struct stat& info);

// What a file opened without waiting (O_NONBLOCK) needs before it is read:
// a folder is no record file; a pipe is opened again for reading alone,
// waiting for its writer as a read always did (the same pipe, or the open
// fails); a device reads waiting. Returns 0 or the error; `fd` is closed on
// failure.
[[nodiscard]] int settle(int& fd, int folder, const std::string& name, const struct stat& info);

bool sameFile(const struct stat& a, const struct stat& b);

}  // namespace pitboard::posix
