#include "platform/files/posix_replacement.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>

#include "platform/files/posix_system_calls.hpp"
#include "platform/stop_signals.hpp"

namespace pitboard::posix_replacement {

namespace {

bool locksUnsupported(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL;
}

// The longest chain of links followed, as the system's own limit.
constexpr int MostLinks = 40;

int openFolderOf(int folder, const std::string& path) {
  int fd;
  do {
    fd = ::openat(folder, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

int lockAgainstRuns(int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
  if (errno == EWOULDBLOCK) return EWOULDBLOCK;
  return locksUnsupported(errno) ? 0 : errno;
}

int lockExclusively(int fd) {
  if (const int error = lockAgainstRuns(fd); error != 0) return error;
  // lockf and fcntl locks, which other programs use, are apart from flock's.
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (::fcntl(fd, F_SETLK, &whole) != 0) {
    if (errno == EACCES || errno == EAGAIN) return EWOULDBLOCK;
    // EBADF: a file opened for reading only (a pipe), which takes no write
    // lock; the flock above holds it.
    if (!locksUnsupported(errno) && errno != EBADF) return errno;
  }
  return 0;
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

namespace {

bool sameTimes(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The link at `name` in `at`, read whole between two looks at it: its text
// and its owner. EWOULDBLOCK when it changed meanwhile (a link is never
// changed in place, so the same link twice is the one read).
int readLink(int at, const std::string& name, std::string& text, uid_t& owner) {
  struct stat before {};
  struct stat after {};
  if (::fstatat(at, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!S_ISLNK(before.st_mode)) return EAGAIN;  // no longer a link: opened again
  char link[PATH_MAX];
  const ssize_t length = ::readlinkat(at, name.c_str(), link, sizeof link);
  if (length < 0) return errno == EINVAL ? EAGAIN : errno;
  if (static_cast<std::size_t>(length) >= sizeof link) return ENAMETOOLONG;
  if (::fstatat(at, name.c_str(), &after, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!sameFile(before, after) || !sameTimes(posix::changeTime(before), posix::changeTime(after)))
    return EWOULDBLOCK;
  text.assign(link, static_cast<std::size_t>(length));
  owner = before.st_uid;
  return 0;
}

}  // namespace

int openTrusted(int folder, const std::string& name, int flags, Target& target, int& fd,
                struct stat& info) {
  // A folder that a link led to in an earlier try is done with.
  if (target.folder >= 0) ::close(target.folder);
  target = Target{-1, name};
  fd = -1;
  std::array<uid_t, MostLinks> owners{};
  std::size_t links = 0;
  for (int tries = 0; fd < 0; ++tries) {
    if (tries > 2 * MostLinks) return ELOOP;
    const int at = target.folder >= 0 ? target.folder : folder;
    do {
      fd = ::openat(at, target.name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR && !stopSignalArrived());
    if (fd >= 0) break;
    if (errno != ELOOP) return errno;
    if (links == owners.size()) return ELOOP;
    std::string path;
    const int read = readLink(at, target.name, path, owners[links]);
    if (read == EAGAIN) continue;
    if (read != 0) return read;
    ++links;
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
      target.name = path;
      continue;
    }
    const int next = openFolderOf(at, slash == 0 ? "/" : path.substr(0, slash));
    if (next < 0) return errno;
    if (target.folder >= 0) ::close(target.folder);
    target.folder = next;
    target.name = path.substr(slash + 1);
  }
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    fd = -1;
    return error;
  }
  for (std::size_t link = 0; link < links; ++link) {
    if (owners[link] != 0 && owners[link] != info.st_uid) {
      ::close(fd);
      fd = -1;
      return UntrustedLinkError;
    }
  }
  return 0;
}

int clearStaleSideFile(int folder, const std::string& side) {
  int fd;
  do {
    fd = ::openat(folder, side.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ENOENT) return 0;
    // A link, or a file this runner may not open: nothing a live run of
    // this program would have made.
    if (errno != ELOOP && errno != EACCES) return errno;
    return ::unlinkat(folder, side.c_str(), 0) == 0 || errno == ENOENT ? 0 : errno;
  }
  struct stat held {};
  struct stat named {};
  int error = 0;
  if (::fstat(fd, &held) != 0) {
    error = errno;
  } else if (S_ISDIR(held.st_mode)) {
    error = EISDIR;
  } else if (const int locked = lockAgainstRuns(fd); locked != 0) {
    error = locked;
  } else if (::fstatat(folder, side.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
             !sameFile(held, named)) {
    // Replaced since it was opened: by a writer that holds the new one.
    error = EWOULDBLOCK;
  } else if (::unlinkat(folder, side.c_str(), 0) != 0 && errno != ENOENT) {
    error = errno;
  }
  ::close(fd);
  return error;
}

int takeOverAttributes(int fd, int from, const struct stat& old) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) return errno;
  const bool changedOwner = now.st_uid != old.st_uid || now.st_gid != old.st_gid;
  if (changedOwner) {
    // Only a privileged runner may give a file away; any runner may give it
    // a group of their own.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
      if (errno != EPERM) return errno;
      if (now.st_gid != old.st_gid && ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0 &&
          errno != EPERM)
        return errno;
    }
  }
  // Set after the owner: a change of owner clears set-user-ID and
  // set-group-ID. Only what differs is changed: file systems without
  // permissions of their own (FAT through FUSE) refuse even a change to the
  // bits they give every file.
  if (changedOwner && ::fstat(fd, &now) != 0) return errno;
  const mode_t mode = old.st_mode & 07777;
  if ((now.st_mode & 07777) != mode && ::fchmod(fd, mode) != 0) return errno;
  copyExtendedAttributes(from, fd);
  return 0;
}

}  // namespace pitboard::posix_replacement
