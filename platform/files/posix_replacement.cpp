#include "platform/files/posix_replacement.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/posix_file_errors.hpp"
#include "platform/files/posix_system_calls.hpp"
#include "platform/files/posix_trusted_open.hpp"
#include "platform/stop_signals.hpp"

namespace pitboard::posix_replacement {

using posix::Descriptor;
using posix::sameFile;

void OldFile::keepRead(const std::uint8_t* bytes, std::size_t count) {
  if (readPastKept) return;
  if (count > MostBytesKept - bytesRead.size()) {
    readPastKept = true;
    bytesRead.clear();
    bytesRead.shrink_to_fit();
    return;
  }
  if (bytes)
    bytesRead.append(reinterpret_cast<const char*>(bytes), count);
  else
    bytesRead.append(count, '\0');  // a hole passed over
}

namespace {

bool locksUnsupported(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL;
}

// The flock that runs of this program take on the file and on the side file.
int lockAgainstRuns(int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
  if (errno == EWOULDBLOCK) return EWOULDBLOCK;
  return locksUnsupported(errno) ? 0 : errno;
}

long long nanoseconds(const struct timespec& t) {
  return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
}

bool sameContents(const struct stat& now, const struct stat& then) {
  return now.st_size == then.st_size &&
         nanoseconds(posix::modificationTime(now)) == nanoseconds(posix::modificationTime(then));
}

// Whether the file found (`now`) is still the file `then` describes, as it
// was. A rename changes the change time, so it is compared only where the
// file has kept its name (`sameName`). A pipe or a device has no contents
// of its own: only the file itself is compared.
bool unchangedSince(const struct stat& now, const struct stat& then, bool sameName) {
  if (!sameFile(now, then)) return false;
  if (!S_ISREG(then.st_mode)) return true;
  return sameContents(now, then) &&
         (!sameName || nanoseconds(posix::changeTime(now)) == nanoseconds(posix::changeTime(then)));
}

// Whether the old file still holds, byte for byte, what was read of it.
// Bytes beyond those were not read, and the update does not depend on
// them; a file that ended early and grew since shows in its size.
bool holdsWhatWasRead(const OldFile& old) {
  if (!S_ISREG(old.info.st_mode)) return true;
  if (old.readPastKept) return !old.recent;
  std::string now(old.bytesRead.size(), '\0');
  std::size_t at = 0;
  while (at < now.size()) {
    const ssize_t got = ::pread(old.fd, now.data() + at, now.size() - at, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    at += static_cast<std::size_t>(got);
  }
  return now == old.bytesRead;
}

// Whether `name` in the folder is still the old file, unchanged since it
// was read (its name kept: `sameName`).
bool oldIntact(const OldFile& old, const char* name, bool sameName) {
  struct stat named {};
  if (::fstatat(old.folder, name, &named, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return unchangedSince(named, old.info, sameName) && holdsWhatWasRead(old);
}

// Removes a side file left by a writer that was killed: 0, EWOULDBLOCK
// while a live writer holds it, EISDIR when it is a folder (never removed).
int clearStaleSideFile(int folder, const std::string& side) {
  const Descriptor held = posix::openAt(folder, side.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (!held.opened()) {
    if (held.error == ENOENT) return 0;
    // A link, or a file this runner may not open: nothing a live run of
    // this program would have made.
    if (held.error != ELOOP && held.error != EACCES) return held.error;
    return ::unlinkat(folder, side.c_str(), 0) == 0 || errno == ENOENT ? 0 : errno;
  }
  struct stat heldInfo {};
  struct stat named {};
  int error = 0;
  if (::fstat(held.fd, &heldInfo) != 0) {
    error = errno;
  } else if (S_ISDIR(heldInfo.st_mode)) {
    error = EISDIR;
  } else if (const int locked = lockAgainstRuns(held.fd); locked != 0) {
    error = locked;
  } else if (::fstatat(folder, side.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
             !sameFile(heldInfo, named)) {
    // Replaced since it was opened: by a writer that holds the new one.
    error = EWOULDBLOCK;
  } else if (::unlinkat(folder, side.c_str(), 0) != 0 && errno != ENOENT) {
    error = errno;
  }
  ::close(held.fd);
  return error;
}

// Gives the new file `fd` the old one's (`was`, open as `from`) owner, group
// where the owner cannot be had, permission bits (set after the owner, which
// would clear set-user-ID and set-group-ID), and extended attributes (which
// hold the access control lists).
int takeOverAttributes(int fd, int from, const struct stat& was) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) return errno;
  const bool changedOwner = now.st_uid != was.st_uid || now.st_gid != was.st_gid;
  if (changedOwner) {
    // Only a privileged runner may give a file away; any runner may give it
    // a group of their own.
    if (::fchown(fd, was.st_uid, was.st_gid) != 0) {
      if (errno != EPERM) return errno;
      if (now.st_gid != was.st_gid && ::fchown(fd, static_cast<uid_t>(-1), was.st_gid) != 0 &&
          errno != EPERM)
        return errno;
    }
  }
  // Only what differs is changed: file systems without permissions of their
  // own (FAT through FUSE) refuse even a change to the bits they give every
  // file.
  if (changedOwner && ::fstat(fd, &now) != 0) return errno;
  const mode_t mode = was.st_mode & 07777;
  if ((now.st_mode & 07777) != mode && ::fchmod(fd, mode) != 0) return errno;
  copyExtendedAttributes(from, fd);
  return 0;
}

void closeDescriptor(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Leases on both files for the length of the replacement, where the system
// and the runner have them; given back, and a held Ctrl+Z taken, at the end.
class Leases {
 public:
  Leases(int old, int side) : old_(old), side_(side) {
    holdJobControlStops();
    oldLease_ = posix::takeReadLease(old_);
    // The side file is this run's, written no longer: its lease is refused
    // only where leases cannot be had at all.
    sideLeased_ = oldLease_ == 0 && posix::takeReadLease(side_) == 0;
  }
  ~Leases() {
    if (oldLease_ == 0) posix::giveBackLease(old_);
    if (sideLeased_) posix::giveBackLease(side_);
    releaseJobControlStops();
  }
  Leases(const Leases&) = delete;
  Leases& operator=(const Leases&) = delete;

  // A program keeps the file open for writing: a save under way.
  bool oldBeingWritten() const { return oldLease_ == EAGAIN; }
  bool held() const { return oldLease_ == 0; }
  bool oldUnwritten() const { return oldLease_ != 0 || posix::leaseUnbroken(old_); }
  bool sideUnwritten() const { return !sideLeased_ || posix::leaseUnbroken(side_); }

 private:
  int old_;
  int side_;
  int oldLease_;
  bool sideLeased_;
};

// After the swap: whether the old file, now under the side file's name,
// took no write since the check. A file another program renamed into the
// file's place just before the swap stands there instead, and counts as a
// save.
bool oldUnwrittenSinceTheCheck(const OldFile& old, const SideFile& side, const Leases& leases) {
  if (!leases.held()) return oldIntact(old, side.name.c_str(), false);
  struct stat named {};
  return ::fstatat(old.folder, side.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         sameFile(named, old.info) && leases.oldUnwritten();
}

// Whether the side file, under the name `now`, took no write since it was
// flushed.
bool sideUnwritten(const OldFile& old, const SideFile& side, const Leases& leases,
                   const char* now) {
  if (leases.held()) return leases.sideUnwritten();
  struct stat named {};
  return ::fstatat(old.folder, now, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         sameFile(named, side.written) && sameContents(named, side.written);
}

void forgetSide(SideFile& side) {
  closeDescriptor(side.writer);
  closeDescriptor(side.holder);
  side = SideFile{};
}

// A save went into the old file in the moment of the swap: the names are
// swapped back, so that it stands, and the new file goes; unless a program
// opened the new file to write in the moment of the swap back, whose save
// came last and stands instead.
int putTheSaveBack(OldFile& old, SideFile& side, const Leases& leases, bool& replaced) {
  const int folder = old.folder;
  const char* name = old.name.c_str();
  if (posix::exchangeNames(folder, side.name.c_str(), name) != 0) {
    // The swap that worked a moment ago fails (the folder gone?): the save
    // is left under the side file's name.
    forgetSide(side);
    return posix::SavedMeanwhileError;
  }
  if (sideUnwritten(old, side, leases, side.name.c_str())) {
    dropSide(folder, side);
    return posix::SavedMeanwhileError;
  }
  if (posix::exchangeNames(folder, side.name.c_str(), name) == 0) {
    ::unlinkat(folder, side.name.c_str(), 0);
    replaced = true;
  }
  forgetSide(side);
  return replaced ? 0 : posix::SavedMeanwhileError;
}

}  // namespace

int lockAgainstOthers(int fd) {
  if (const int error = lockAgainstRuns(fd); error != 0) return error;
  // lockf and fcntl locks, which other programs use, are apart from
  // flock's. A read lock: only a writer's lock keeps it out.
  struct flock whole {};
  whole.l_type = F_RDLCK;
  whole.l_whence = SEEK_SET;
  if (::fcntl(fd, F_SETLK, &whole) == 0) return 0;
  if (errno == EACCES || errno == EAGAIN) return EWOULDBLOCK;
  return locksUnsupported(errno) ? 0 : errno;
}

int startSide(int folder, const OldFile& old, SideFile& side) {
  const auto create = [&] {
    return posix::openAt(folder, side.name.c_str(), O_WRONLY | O_CREAT | O_EXCL,
                         old.info.st_mode & 0777);
  };
  Descriptor writer = create();
  if (writer.error == EEXIST) {
    // Left by a run that was killed, or held by a live one.
    if (const int cleared = clearStaleSideFile(folder, side.name); cleared != 0) {
      side = SideFile{};
      return cleared;
    }
    writer = create();
  }
  if (!writer.opened()) {
    // Made by another writer since the stale one was cleared: not ours,
    // never removed.
    side = SideFile{};
    return writer.error == EEXIST ? EWOULDBLOCK : writer.error;
  }
  side.writer = writer.fd;
  int error = lockAgainstRuns(side.writer);
  if (error == 0) error = takeOverAttributes(side.writer, old.fd, old.info);
  if (error != 0) dropSide(folder, side);
  return error;
}

namespace {

// The side file, flushed and written no longer, held from here on through
// a descriptor open for reading only, which a read lease needs: its writing
// one is closed first, so that the side file never costs two descriptors
// (a run under a low limit of them). Its flock is let go between the two;
// the old file's keeps every other run away meanwhile. EWOULDBLOCK when
// another file stands at its name by then.
int holdForReading(int folder, SideFile& side) {
  if (posix::flushToDisk(side.writer) != 0 || ::fstat(side.writer, &side.written) != 0)
    return errno;
  closeDescriptor(side.writer);
  const Descriptor holder = posix::openAt(folder, side.name.c_str(), O_RDONLY | O_NOFOLLOW);
  if (!holder.opened()) return holder.error;
  side.holder = holder.fd;
  struct stat held {};
  if (::fstat(side.holder, &held) != 0) return errno;
  if (!sameFile(held, side.written)) return EWOULDBLOCK;
  return lockAgainstRuns(side.holder);
}

}  // namespace

void dropSide(int folder, SideFile& side) {
  if (side.writer >= 0 || side.holder >= 0) ::unlinkat(folder, side.name.c_str(), 0);
  closeDescriptor(side.writer);
  closeDescriptor(side.holder);
  side = SideFile{};
}

int putInPlace(int folder, SideFile& side, const std::string& name) {
  if (posix::flushToDisk(side.writer) != 0) {
    const int error = errno;
    dropSide(folder, side);
    return error;
  }
  // A rename puts the new file in place of whatever entry stands there, a
  // link or a pipe included, without opening or following it; only a folder
  // refuses it.
  if (::renameat(folder, side.name.c_str(), folder, name.c_str()) != 0) {
    const int error = errno;
    dropSide(folder, side);
    return error == EISDIR || error == ENOTEMPTY || error == EEXIST ? posix::NotARegularFileError
                                                                    : error;
  }
  forgetSide(side);
  return 0;
}

int replace(OldFile& old, SideFile& side, bool& replaced) {
  replaced = false;
  const int folder = old.folder;
  const char* name = old.name.c_str();
  if (const int held = holdForReading(folder, side); held != 0) {
    // Another file at the side file's name is not this run's to remove.
    if (held == EWOULDBLOCK)
      forgetSide(side);
    else
      dropSide(folder, side);
    return held;
  }
  int outcome = 0;
  {
    const Leases leases(old.fd, side.holder);
    struct stat sideNamed {};
    if (leases.oldBeingWritten()) {
      outcome = posix::BeingWrittenError;
    } else if (!oldIntact(old, name, true) || !leases.oldUnwritten()) {
      outcome = posix::SavedMeanwhileError;
    } else if (::fstatat(folder, side.name.c_str(), &sideNamed, AT_SYMLINK_NOFOLLOW) != 0 ||
               !sameFile(sideNamed, side.written)) {
      // The side file's name taken by another program's file: not put in
      // place, and not removed.
      forgetSide(side);
      return EWOULDBLOCK;
    } else if (const int swapped = posix::exchangeNames(folder, side.name.c_str(), name);
               swapped != 0) {
      if (swapped != EINVAL && swapped != ENOSYS && swapped != ENOTSUP) {
        outcome = swapped;
      } else if (::renameat(folder, side.name.c_str(), folder, name) != 0) {
        outcome = errno;
      } else {
        replaced = true;
      }
    } else {
      if (leases.held()) posix::letOpensUnderWayArrive();
      // A program that opened the new file meanwhile saves into it, after
      // the update: the old file goes all the same.
      if (!oldUnwrittenSinceTheCheck(old, side, leases) && sideUnwritten(old, side, leases, name))
        return putTheSaveBack(old, side, leases, replaced);
      ::unlinkat(folder, side.name.c_str(), 0);
      replaced = true;
    }
  }
  if (replaced) {
    // The side file's name is gone; its lock goes with the descriptor.
    forgetSide(side);
    return 0;
  }
  dropSide(folder, side);
  return outcome;
}

}  // namespace pitboard::posix_replacement
