#pragma once
// The one place where the POSIX realisations meet the differences between
// the systems they are built for (Linux, macOS): each call or constant that
// not every one of them has is chosen here, once, and the code that uses it
// reads the same everywhere.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace pitboard::posix {

// Linux reports a drive without a medium, and a medium of a kind it cannot
// read, by errno values of its own. Elsewhere no call reports them, so they
// stand for values that errno never holds (errno values are positive).
#ifdef ENOMEDIUM
inline constexpr int NoMediumError = ENOMEDIUM;
#else
inline constexpr int NoMediumError = -1;
#endif
#ifdef EMEDIUMTYPE
inline constexpr int UnknownMediumError = EMEDIUMTYPE;
#else
inline constexpr int UnknownMediumError = -2;
#endif

// A folder opened only to look names up in it and to work in it, which
// needs the right to enter it, not to list it: a folder of mode 0711 can be
// passed through, as DOS could. Where the system has no search-only open,
// reading it is. Such a descriptor cannot be flushed or listed itself.
#if defined(O_PATH)
inline constexpr int SearchOnlyFolder = O_PATH | O_DIRECTORY;
#elif defined(O_SEARCH)
inline constexpr int SearchOnlyFolder = O_SEARCH | O_DIRECTORY;
#else
inline constexpr int SearchOnlyFolder = O_RDONLY | O_DIRECTORY;
#endif

// Writes a file's contents through to the disk; 0 or -1 with errno, as fsync.
// Where fsync only reaches the drive's cache (macOS), F_FULLFSYNC asks the
// drive to write it; where that is refused, fsync is what there is.
#ifdef F_FULLFSYNC
inline int flushToDisk(int fd) { return ::fcntl(fd, F_FULLFSYNC) == 0 ? 0 : ::fsync(fd); }
#else
inline int flushToDisk(int fd) { return ::fsync(fd); }
#endif

// An open for reading that leaves the file's access time alone: Linux's
// O_NOATIME, which only the file's owner (or a privileged process) may use;
// 0 where the system has no such flag.
#ifdef O_NOATIME
inline constexpr int KeepAccessTime = O_NOATIME;
#else
inline constexpr int KeepAccessTime = 0;
#endif

}  // namespace pitboard::posix
