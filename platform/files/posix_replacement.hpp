#pragma once
// The pieces of a safe replacement of a file on a POSIX system that more
// than one program may use at once. Each returns 0 or the errno of what
// failed; none writes to the file being replaced.
//
// The protocol, which every run of this program keeps:
// - The writer holds an exclusive lock (flock and fcntl) on the file itself
//   from the open for writing until the replacement, so a second writer, or
//   a program holding a lock of its own, makes the other fail cleanly.
// - It also holds a lock on its side file. A side file that nobody holds is
//   left over from a writer that was killed; only such a one is removed,
//   and only while its remover holds its lock.
// - The file is read, locked and replaced through one descriptor. Just
//   before the rename the writer checks that the name still stands for the
//   file it read and locked, unchanged since it was first looked at.

#include <sys/stat.h>

#include <string>

namespace pitboard::posix_replacement {

// An exclusive lock on an open file, without waiting: EWOULDBLOCK when
// another holds one (of either kind). File systems that keep no locks
// (ENOLCK, EOPNOTSUPP...) give 0: there is nothing to respect there.
[[nodiscard]] int lockExclusively(int fd);
// The flock part alone, which runs of this program take on a side file.
[[nodiscard]] int lockAgainstRuns(int fd);

bool sameFile(const struct stat& a, const struct stat& b);

// Where an opened file is: its folder (a descriptor the caller closes, or -1
// for the folder the name was looked up in) and its name there.
struct Target {
  int folder = -1;
  std::string name;
};

// What openTrusted returns, beside 0 and errno values, for a symbolic link
// that is not followed.
inline constexpr int UntrustedLinkError = -100;

// Opens `name` in `folder` with `flags` (and O_NOFOLLOW: the name itself is
// opened, never a link that takes its place meanwhile). A symbolic link is
// followed, link by link, only where its owner is root or the owner of the
// file it finally leads to, as the kernel's protected links and web
// servers' "symlinks if owner match" do; any other gives UntrustedLinkError
// and the file is closed unread. `info` gets the file's status (fstat).
// `target` is where the file was found; a folder it holds from an earlier
// call is closed first, so that the call may be made again with it.
[[nodiscard]] int openTrusted(int folder, const std::string& name, int flags, Target& target,
                              int& fd, struct stat& info);

// Removes a side file left by a writer that was killed; EWOULDBLOCK when a
// live writer holds it, EISDIR when it is a folder (never removed).
[[nodiscard]] int clearStaleSideFile(int folder, const std::string& side);

// Gives the new file `fd` the old one's (`old`, open as `from`) owner, group
// where the owner cannot be had, permission bits (set after the owner, which
// would clear set-user-ID and set-group-ID), and extended attributes (which
// hold the access control lists).
[[nodiscard]] int takeOverAttributes(int fd, int from, const struct stat& old);

// Copies the extended attributes of `from` to `to` where the file system has
// them; the ones the runner may not set are left out.
void copyExtendedAttributes(int from, int to);

}  // namespace pitboard::posix_replacement
