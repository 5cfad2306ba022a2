#pragma once
// The one place where the POSIX realisations meet the differences between
// the systems they are built for (Linux, macOS): each call or constant that
// not every one of them has is chosen here, once, and the code that uses it
// reads the same everywhere.

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif

#include <cerrno>
#include <csignal>
#include <ctime>

namespace pitboard::posix {

// A descriptor, or the error (an errno value, or one of posix_file_errors's
// own) for which none could be had.
struct Descriptor {
  int fd = -1;
  int error = 0;
  bool opened() const { return fd >= 0; }
};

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

// A file's last modification and status change, which macOS names after
// the older fields they replace.
inline const timespec& modificationTime(const struct stat& info) {
#if defined(__APPLE__)
  return info.st_mtimespec;
#else
  return info.st_mtim;
#endif
}
inline const timespec& changeTime(const struct stat& info) {
#if defined(__APPLE__)
  return info.st_ctimespec;
#else
  return info.st_ctim;
#endif
}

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

// Opens `path` below `folder` only where no name on its way is a symbolic
// link, in one call: ELOOP (or ENOTDIR) where one is, and ENOSYS where the
// system cannot tell in one call (then each name is looked at on its own).
// Linux's openat2 (since 5.6), by its number, which every processor shares
// and which older C libraries do not name; macOS's O_NOFOLLOW_ANY.
#if defined(__linux__)
inline Descriptor openWithoutLinks(int folder, const char* path, int flags) {
  constexpr long OpenAt2 = 437;
  constexpr unsigned long long NoSymbolicLinks = 0x04;  // RESOLVE_NO_SYMLINKS
  struct {
    unsigned long long flags, mode, resolve;
  } how{static_cast<unsigned int>(flags), 0, NoSymbolicLinks};
  const int fd = static_cast<int>(::syscall(OpenAt2, folder, path, &how, sizeof how));
  if (fd >= 0) return {fd, 0};
  // An older kernel, or a sandbox that forbids the call.
  const bool unknown = errno == ENOSYS || errno == EPERM || errno == EINVAL || errno == E2BIG;
  return {-1, unknown ? ENOSYS : errno};
}
#elif defined(O_NOFOLLOW_ANY)
inline Descriptor openWithoutLinks(int folder, const char* path, int flags) {
  const int fd = ::openat(folder, path, flags | O_NOFOLLOW_ANY);
  return {fd, fd >= 0 ? 0 : errno};
}
#else
inline Descriptor openWithoutLinks(int, const char*, int) { return {-1, ENOSYS}; }
#endif

// Writes a file's contents through to the disk; 0 or -1 with errno, as fsync.
// Where fsync only reaches the drive's cache (macOS), F_FULLFSYNC asks the
// drive to write it; where that is refused, fsync is what there is.
#ifdef F_FULLFSYNC
[[nodiscard]] inline int flushToDisk(int fd) {
  return ::fcntl(fd, F_FULLFSYNC) == 0 ? 0 : ::fsync(fd);
}
#else
[[nodiscard]] inline int flushToDisk(int fd) { return ::fsync(fd); }
#endif

// An open for reading that leaves the file's access time alone: Linux's
// O_NOATIME, which only the file's owner (or a privileged process) may use;
// 0 where the system has no such flag.
#ifdef O_NOATIME
inline constexpr int KeepAccessTime = O_NOATIME;
#else
inline constexpr int KeepAccessTime = 0;
#endif

// Swaps two names of one folder in one step, each then standing for the
// other's file: 0, or the errno (EINVAL, ENOSYS... where the system or the
// file system cannot).
#if defined(__linux__) && defined(SYS_renameat2)
// The system call itself: glibc wraps it only since 2.28, and the program
// runs on older ones (the kernel has had it since 3.15; ENOSYS before).
inline int exchangeNames(int folder, const char* a, const char* b) {
  constexpr unsigned ExchangeFlag = 1u << 1;  // RENAME_EXCHANGE of linux/fs.h
  return ::syscall(SYS_renameat2, folder, a, folder, b, ExchangeFlag) == 0 ? 0 : errno;
}
#elif defined(RENAME_SWAP)
inline int exchangeNames(int folder, const char* a, const char* b) {
  return ::renameatx_np(folder, a, folder, b, RENAME_SWAP) == 0 ? 0 : errno;
}
#else
inline int exchangeNames(int, const char*, const char*) { return ENOSYS; }
#endif

// Leases (Linux): a read lease on a descriptor open for reading only is
// granted while no program has the file open for writing, and broken by the
// next open for writing (or truncation), which then waits for the lease to
// be given back; readers break nothing. Only the file's owner (or a
// privileged process) may take one. The break is told by a signal, SIGIO
// unless asked otherwise, whose default would end the run: SIGURG's is to
// be ignored, and the run catches it only to cut its waits short.
#if defined(F_SETLEASE)
// Sleeps for `length` whatever signals come: each one that cuts the sleep
// short (SIGURG, with which a lease's break and the break key are told)
// leaves the rest of it to sleep. `sleep` is nanosleep but in tests.
using Sleep = int (*)(const struct timespec* length, struct timespec* left);
inline void sleepThrough(Sleep sleep, struct timespec length) {
  while (sleep(&length, &length) != 0 && errno == EINTR) {
  }
}
// The wait between two tries of a lease: 1 ms. A signal ends no tries (a
// stop is seen after them, by the run).
inline void pauseForTheLease() { sleepThrough(::nanosleep, {0, 1'000'000}); }
using Pause = void (*)();
inline constexpr int LeaseTries = 21;
// Makes `attempt` (0 or an errno) while it fails with EAGAIN, LeaseTries
// times at most and `pause` between two; returns its last result.
template <typename Attempt>
int untilTheLeaseAnswers(Attempt attempt, Pause pause) {
  for (int tries = 1;; ++tries) {
    const int result = attempt();
    if (result != EAGAIN || tries == LeaseTries) return result;
    pause();
  }
}
// Takes a read lease: 0 with it held; EAGAIN while a program keeps the
// file open for writing (a save under way; waited for, 20 ms at most);
// another errno where none can be had (not the owner, a file system without
// leases). The lease goes with the descriptor.
inline int takeReadLease(int fd, Pause pause = pauseForTheLease) {
  if (::fcntl(fd, F_SETSIG, SIGURG) != 0) return errno;
  return untilTheLeaseAnswers([fd] { return ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0 ? 0 : errno; },
                              pause);
}
// Whether no program has opened the file for writing since the lease was
// taken, nor is opening it now: an open that has passed the file's lookup
// counts the file as open for writing before it reaches the lease, and the
// lease is then not granted again.
inline bool leaseUnbroken(int fd) {
  return ::fcntl(fd, F_GETLEASE) == F_RDLCK && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
}
// An open waiting for the lease goes on at once.
inline void giveBackLease(int fd) { ::fcntl(fd, F_SETLEASE, F_UNLCK); }
// Lets an open that found the file by its name just before a rename reach
// the lease, so that it shows as its break: such an open is a few calls of
// the kernel from there.
inline void letOpensUnderWayArrive() { sleepThrough(::nanosleep, {0, 1'000'000}); }
#else
inline int takeReadLease(int) { return ENOSYS; }
inline bool leaseUnbroken(int) { return true; }
inline void giveBackLease(int) {}
inline void letOpensUnderWayArrive() {}
#endif

}  // namespace pitboard::posix
