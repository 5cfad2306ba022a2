#include "platform/files/posix_file_system.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/file_names.hpp"
#include "platform/files/open_file_table.hpp"
#include "platform/files/posix_replacement.hpp"
#include "platform/files/posix_system_calls.hpp"
#include "platform/stop_signals.hpp"

namespace pitboard {

FileError fileErrorFromErrno(int error, NameKind kind) {
  switch (error) {
    case 0:
      return FileError::None;
    case posix_replacement::UntrustedLinkError:
      return FileError::UntrustedLink;
    case ENOENT:
      return kind == NameKind::File ? FileError::NoSuchFile : FileError::NoSuchPath;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return FileError::NoSuchPath;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
      return FileError::AccessDenied;
    case ETXTBSY:
    case EBUSY:
      return FileError::SharingViolation;
    case EAGAIN:
      return FileError::LockViolation;
    case EMFILE:
    case ENFILE:
      return FileError::NoFreeHandle;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return FileError::DiskFull;
    case EROFS:
      return FileError::WriteProtected;
    case ENXIO:
    case ENODEV:
      return FileError::UnknownUnit;
    case EINTR:
      return FileError::Interrupted;
    case posix::NoMediumError:
      return FileError::NotReady;
    case posix::UnknownMediumError:
      return FileError::UnknownMedia;
    default:
      return FileError::DeviceFailure;
  }
}

namespace {

struct OpenFile {
  int fd = -1;           // the file opened: read from, locked, and replaced
  bool update = false;   // opened for update
  bool rewrite = false;  // new contents under way in the side file
  std::string name;      // the file's name in its folder, as it is on disk
  std::string sideName;  // the side file holding the new contents
  int side = -1;
  // The folder of both files, -1 for the current folder (a descriptor of its
  // own where a symbolic link led elsewhere).
  int folder = -1;
  // An update's: the file as it was when opened, which it must still be at
  // the replacement; why it may not be written, where it may only be read.
  struct stat info {};
  int writeRefused = 0;
  // Changed so lately, when opened, that a change in the same tick of the
  // file system's clock would leave its times as they were: what was read is
  // kept, to be compared with what the file holds at the replacement.
  bool recent = false;
  std::string bytesRead;
  bool readPastKept = false;  // more read of it than bytesRead may hold
};

// The most of a recently changed file kept for that comparison: far beyond
// any record file. A file read further counts as changed at the replacement.
constexpr std::size_t MostBytesKept = std::size_t{1} << 24;

// Keeps what was read of a recently changed file; null `bytes` stand for
// `count` NUL bytes (a hole passed over).
void keepRead(OpenFile& file, const std::uint8_t* bytes, std::size_t count) {
  if (!file.recent || file.readPastKept) return;
  if (count > MostBytesKept - file.bytesRead.size()) {
    file.readPastKept = true;
    file.bytesRead.clear();
    file.bytesRead.shrink_to_fit();
    return;
  }
  if (bytes)
    file.bytesRead.append(reinterpret_cast<const char*>(bytes), count);
  else
    file.bytesRead.append(count, '\0');
}

// How long a file's times may stand still after a change: the coarsest
// clock tick of the file systems met, with room to spare.
constexpr long long UnsettledNanoseconds = 50'000'000;

long long nanoseconds(const struct timespec& t) {
  return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
}

// Whether the file found (`now`) is not the file `then` describes as it was:
// another file, or written since. A rename changes the change time, so it
// is compared only where the file kept its name (`sameName`).
// A pipe or a device has no contents of its own to keep: only the file
// itself is compared.
bool changedSince(const struct stat& now, const struct stat& then, bool sameName) {
  if (!S_ISREG(then.st_mode)) return !posix_replacement::sameFile(now, then);
  return !posix_replacement::sameFile(now, then) || now.st_size != then.st_size ||
         nanoseconds(posix::modificationTime(now)) != nanoseconds(posix::modificationTime(then)) ||
         (sameName && nanoseconds(posix::changeTime(now)) != nanoseconds(posix::changeTime(then)));
}

// A call that a signal interrupted is made again, unless the signal asked
// the run to stop: then it fails with EINTR and the run takes its break.
bool interruptedOnly(long result) { return result < 0 && errno == EINTR && !stopSignalArrived(); }

int retryOpenAt(int folder, const char* name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::openat(folder, name, flags | O_CLOEXEC | O_NOCTTY, mode);
  } while (interruptedOnly(fd));
  return fd;
}

// A folder is held open for reading where it may be read (it can then be
// flushed), and search-only where it may only be entered. Either way it is
// opened by way of its "." entry, whose lookup needs the right to enter the
// folder: a folder that may not be entered fails here, as a change into it
// would, not at the first name looked up in it. `open` opens the entry's
// path with the flags it is given.
template <typename Open>
int enterFolder(Open open) {
  const int fd = open(O_RDONLY | O_DIRECTORY);
  return fd < 0 && errno == EACCES ? open(posix::SearchOnlyFolder) : fd;
}

}  // namespace

int openFolderAt(int folder, const char* name) {
  const std::string entered = std::string(name) + "/.";
  return enterFolder([&](int flags) { return retryOpenAt(folder, entered.c_str(), flags); });
}

namespace {

// The folders at the end of `path` (names joined by "/") opened as
// openFolderAt opens one, in one call, where none of them is a symbolic
// link; -1 otherwise, or where the system cannot tell in one call.
int openFolderPathWithoutLinks(int folder, const std::string& path) {
  const std::string entered = path + "/.";
  return enterFolder([&](int flags) {
    int fd;
    do {
      fd = posix::openWithoutLinks(folder, entered.c_str(), flags | O_CLOEXEC | O_NOCTTY);
    } while (interruptedOnly(fd));
    return fd;
  });
}

// The folder `name` of `folder` opened as openFolderAt opens it, through a
// symbolic link only where the link's owner is root or the owner of the
// folder it leads to, as for a record file; -1 with errno otherwise, with
// posix_replacement::UntrustedLinkError in errno for a link not followed.
int openTrustedFolderAt(int folder, const char* name) {
  for (int tries = 0; tries < 3; ++tries) {
    int fd = retryOpenAt(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0 && errno == EACCES)
      fd = retryOpenAt(folder, name, posix::SearchOnlyFolder | O_NOFOLLOW);
    if (fd >= 0) {
      // Entered too, so that a folder that may not be entered fails here.
      const int entered = openFolderAt(fd, ".");
      const int error = errno;
      ::close(fd);
      errno = error;
      return entered;
    }
    if (errno != ENOTDIR && errno != ELOOP) return -1;
    struct stat link {};
    if (::fstatat(folder, name, &link, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    if (!S_ISLNK(link.st_mode)) {
      errno = ENOTDIR;
      return -1;
    }
    fd = openFolderAt(folder, name);
    if (fd < 0) return -1;
    struct stat target {};
    struct stat again {};
    const bool seen =
        ::fstat(fd, &target) == 0 && ::fstatat(folder, name, &again, AT_SYMLINK_NOFOLLOW) == 0;
    // The link followed is the one whose owner was looked at, unless it was
    // put in another's place meanwhile: then it is looked at again.
    if (seen && again.st_dev == link.st_dev && again.st_ino == link.st_ino) {
      if (link.st_uid == 0 || link.st_uid == target.st_uid) return fd;
      errno = posix_replacement::UntrustedLinkError;
    } else {
      errno = seen ? EAGAIN : errno;
    }
    const int error = errno;
    ::close(fd);
    errno = error;
    if (error != EAGAIN) return -1;
  }
  return -1;
}

class PosixFileSystem final : public FileSystem {
 public:
  explicit PosixFileSystem(const char* startFolder)
      : folders_{{openFolderAt(AT_FDCWD, startFolder), "."}}, folderErrno_(errno) {}
  ~PosixFileSystem() override {
    for (const Level& level : folders_)
      if (level.fd >= 0) ::close(level.fd);
  }
  PosixFileSystem(const PosixFileSystem&) = delete;
  PosixFileSystem& operator=(const PosixFileSystem&) = delete;

  // The folders on the way down from the starting folder are kept, so that
  // ".." goes back to the folder the run came from without a lookup; a
  // folder passed on the way is opened only if it is used.
  FileError changeFolder(std::string_view path) override {
    if (folders_.front().fd < 0) return folderError();
    if (descendAtOnce(path)) return FileError::None;
    std::size_t keep = folders_.size();
    std::vector<Level> added;
    const auto top = [&] { return added.empty() ? opened(keep - 1) : added.back().fd; };
    const auto closeAdded = [&] {
      for (const Level& level : added) ::close(level.fd);
    };
    const auto fail = [&](FileError error) {
      closeAdded();
      return error;
    };
    for (std::string_view rest = path;;) {
      const auto separator = rest.find('\\');
      const std::string_view name = rest.substr(0, separator);
      if (name.empty()) return fail(FileError::NoSuchPath);
      if (name == ".." && keep + added.size() >= 2) {
        if (added.empty()) {
          --keep;
        } else {
          ::close(added.back().fd);
          added.pop_back();
        }
      } else {
        std::string found;
        FileError error = FileError::None;
        const int folder = top();
        if (folder < 0) return fail(folderError());
        const int next =
            openEntry(folder, name, O_RDONLY | O_DIRECTORY, NameKind::Folder, found, error);
        if (next < 0) return fail(error);
        if (name == "..") {
          // Above the starting folder: the parent starts the way anew.
          closeAdded();
          added.clear();
          keep = 0;
        }
        added.push_back(Level{next, std::move(found)});
      }
      if (separator == std::string_view::npos) break;
      rest.remove_prefix(separator + 1);
    }
    for (std::size_t i = keep; i < folders_.size(); ++i)
      if (folders_[i].fd >= 0) ::close(folders_[i].fd);
    folders_.resize(keep);
    folders_.insert(folders_.end(), std::make_move_iterator(added.begin()),
                    std::make_move_iterator(added.end()));
    return FileError::None;
  }

  FileError openForReading(std::string_view name, FileHandle& handle) override {
    OpenFile file;
    if (const FileError error = openTrusted(name, O_RDONLY, file); error != FileError::None)
      return error;
    return keep(file, handle);
  }

  FileError openForUpdate(std::string_view name, FileHandle& handle) override {
    // Opened for writing too where that is allowed (the write lock needs it);
    // where it is not, the file is read all the same and the rewrite fails
    // as an open for writing would, after the reading, as it always did.
    OpenFile file;
    file.update = true;
    FileError error = openTrusted(name, O_RDWR, file);
    if (error == FileError::AccessDenied || error == FileError::WriteProtected ||
        error == FileError::SharingViolation) {
      file.writeRefused = errno;
      error = openTrusted(name, O_RDONLY, file);
    }
    if (error != FileError::None) return error;
    const auto fail = [&](int errorNumber) {
      closeAll(file);
      return rewriteError(errorNumber);
    };
    // Where the file system ignores case, "records.txt" opens "RECORDS.TXT";
    // the rename names the entry as the folder lists it, since some file
    // systems (FAT through FUSE) give the replaced file the name asked for.
    // The file is held open under that name too: FUSE numbers a file by the
    // name it was reached by, and the checks below compare those numbers.
    if (file.folder < 0 && mayIgnoreCase(current(), file.name)) {
      std::string listed;
      if (findIgnoringCase(current(), file.name, NameKind::File, listed) == FileError::None &&
          listed != file.name) {
        closeAll(file);
        error = openTrusted(listed, file.writeRefused != 0 ? O_RDONLY : O_RDWR, file);
        if (error != FileError::None) return error;
      }
    }
    if (file.writeRefused == 0)
      if (const int locked = posix_replacement::lockExclusively(file.fd); locked != 0)
        return fail(locked);
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    file.recent =
        nanoseconds(posix::changeTime(file.info)) + UnsettledNanoseconds >= nanoseconds(now);
    return keep(file, handle);
  }

  FileError read(FileHandle handle, std::span<std::uint8_t> buffer,
                 std::size_t& delivered) override {
    delivered = 0;
    OpenFile* file = files_.find(handle);
    if (!file) return FileError::NoFreeHandle;
    ssize_t got;
    do {
      got = ::read(file->fd, buffer.data(), buffer.size());
    } while (interruptedOnly(got));
    if (got < 0) return fileErrorFromErrno(errno, NameKind::File);
    delivered = static_cast<std::size_t>(got);
    keepRead(*file, buffer.data(), delivered);
    return FileError::None;
  }

  bool mayNeverEnd(FileHandle handle) override {
    const OpenFile* file = files_.find(handle);
    return file && !S_ISREG(file->info.st_mode);
  }

  bool changedLately(FileHandle handle) override {
    const OpenFile* file = files_.find(handle);
    struct stat now {};
    if (!file || ::fstat(file->fd, &now) != 0 || !S_ISREG(now.st_mode)) return false;
    struct timespec clock {};
    ::clock_gettime(CLOCK_REALTIME, &clock);
    const long long age = nanoseconds(clock) - nanoseconds(posix::changeTime(now));
    constexpr long long TwoSeconds = 2'000'000'000;
    return age > -TwoSeconds && age < TwoSeconds;
  }

  FileError passHole(FileHandle handle, std::uint64_t& passed) override {
    passed = 0;
    OpenFile* file = files_.find(handle);
    if (!file) return FileError::NoFreeHandle;
#ifdef SEEK_DATA
    if (!S_ISREG(file->info.st_mode)) return FileError::None;
    const off_t at = ::lseek(file->fd, 0, SEEK_CUR);
    if (at < 0) return FileError::None;
    off_t data = ::lseek(file->fd, at, SEEK_DATA);
    // No data after `at`: a hole up to the end, or the end itself.
    if (data < 0 && errno == ENXIO) data = ::lseek(file->fd, 0, SEEK_END);
    // A file system that cannot tell, or a file cut short meanwhile: read on
    // from where the reads stood.
    if (data < at) {
      if (::lseek(file->fd, at, SEEK_SET) != at) return fileErrorFromErrno(errno, NameKind::File);
      return FileError::None;
    }
    passed = static_cast<std::uint64_t>(data - at);
    keepRead(*file, nullptr, static_cast<std::size_t>(passed));
#endif
    return FileError::None;
  }

  FileError close(FileHandle handle) override {
    OpenFile* found = files_.find(handle);
    if (!found) return FileError::NoFreeHandle;
    OpenFile file = files_.take(handle);
    if (file.rewrite) {
      discard(file);
      return FileError::None;
    }
    if (file.folder >= 0) ::close(file.folder);
    // POSIX leaves the descriptor closed even when close reports an error.
    return ::close(file.fd) == 0 || errno == EINTR ? FileError::None
                                                   : fileErrorFromErrno(errno, NameKind::File);
  }

  FileError createFile(std::string_view name) override {
    if (current() < 0) return folderError();
    std::string found;
    FileError error = FileError::None;
    // An existing file is left as it is: nothing here ever empties one.
    int fd = openEntry(current(), name, O_RDONLY | O_NONBLOCK, NameKind::File, found, error);
    if (fd < 0 && error == FileError::NoSuchFile) {
      fd = retryOpenAt(current(), found.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
      if (fd < 0) return errno == EEXIST ? FileError::None : creationError(errno);
    }
    if (fd < 0) return error;
    return ::close(fd) == 0 || errno == EINTR ? FileError::None
                                              : fileErrorFromErrno(errno, NameKind::File);
  }

  FileError startRewrite(FileHandle handle) override {
    OpenFile* found = files_.find(handle);
    if (!found || !found->update || found->rewrite) return FileError::AccessDenied;
    OpenFile& file = *found;
    // The file could be read but not opened for writing: that refusal is the
    // open for writing's.
    if (file.writeRefused != 0) return fileErrorFromErrno(file.writeRefused, NameKind::File);
    file.sideName = sideFileName(file.name);
    const int folder = folderOf(file);
    const auto create = [&] {
      return retryOpenAt(folder, file.sideName.c_str(), O_WRONLY | O_CREAT | O_EXCL,
                         file.info.st_mode & 0777);
    };
    file.side = create();
    if (file.side < 0 && errno == EEXIST) {
      // Left by a run that was killed, or held by a live one.
      if (const int cleared = posix_replacement::clearStaleSideFile(folder, file.sideName);
          cleared != 0)
        return dropSide(file, cleared, false);
      file.side = create();
    }
    if (file.side < 0) {
      const int created = errno;
      // Made by another writer since the stale one was cleared: not ours,
      // never removed.
      return created == EEXIST ? dropSide(file, EWOULDBLOCK, false)
                               : dropSide(file, created, false, creationError(created));
    }
    if (const int locked = posix_replacement::lockAgainstRuns(file.side); locked != 0)
      return dropSide(file, locked, true);
    if (const int taken = posix_replacement::takeOverAttributes(file.side, file.fd, file.info);
        taken != 0)
      return dropSide(file, taken, true);
    file.rewrite = true;
    return FileError::None;
  }

  FileError write(FileHandle handle, std::span<const std::uint8_t> bytes) override {
    std::size_t stored = 0;
    OpenFile* file = files_.find(handle);
    if (!file || !file->rewrite) return FileError::AccessDenied;
    while (stored < bytes.size()) {
      const ssize_t put = ::write(file->side, bytes.data() + stored, bytes.size() - stored);
      if (put < 0) {
        if (interruptedOnly(put)) continue;
        return fileErrorFromErrno(errno, NameKind::File);
      }
      if (put == 0) return FileError::DiskFull;
      stored += static_cast<std::size_t>(put);
    }
    return FileError::None;
  }

  FileError commitRewrite(FileHandle handle, bool& replaced) override {
    replaced = false;
    OpenFile* found = files_.find(handle);
    if (!found || !found->rewrite) return FileError::AccessDenied;
    OpenFile file = files_.take(handle);
    const int folder = folderOf(file);
    if (posix::flushToDisk(file.side) != 0) return abandon(file, errno);
    // Another program may have put a file of its own in place meanwhile, or
    // written to this one, not knowing of the lock, or hold it open to write
    // it still: what it wrote is not to be lost, and a file this run has
    // not read is never replaced.
    const int leased = posix::leaseAgainstOtherWriters(file.fd);
    if (leased == EAGAIN) return abandon(file, EWOULDBLOCK);
    if (const int swapped = swapInPlace(file, folder, leased == 0); swapped != 0)
      return abandon(file, swapped);
    // The side file's name is gone, or stands for nothing; its locks go with
    // the descriptors.
    replaced = true;
    file.sideName.clear();
    // The rename is durable only once the folder itself is on the disk. Some
    // file systems cannot flush a folder (EINVAL) and keep it all the same.
    const int flushed = flushFolder(folder);
    closeAll(file);
    return flushed == 0 ? FileError::None : fileErrorFromErrno(flushed, NameKind::Folder);
  }

  void abandonRewrite(FileHandle handle) override {
    OpenFile* file = files_.find(handle);
    if (!file || !file->rewrite) return;
    discard(*file);
    files_.take(handle);
  }

 private:
  // Returns 0 or an errno. A folder held search-only cannot be flushed
  // (EBADF), nor opened for reading to be: its rename stands unflushed.
  static int flushFolder(int folder) {
    if (::fsync(folder) == 0 || errno == EINVAL) return 0;
    return errno == EBADF ? 0 : errno;
  }

  // Why the folder last wanted could not be opened (a missing starting
  // folder, no free descriptor).
  FileError folderError() const {
    const FileError error = fileErrorFromErrno(folderErrno_, NameKind::Folder);
    return error == FileError::None ? FileError::NoSuchPath : error;
  }

  static FileError creationError(int error) {
    return (error == ENOSPC || error == EDQUOT) ? FileError::NoRoomForEntry : rewriteError(error);
  }

  // What a rewrite's steps met. A lock held elsewhere is a lock violation
  // whichever call saw it; a missing name during a rewrite means that the
  // folder went away, never that the file may be created anew.
  static FileError rewriteError(int error) {
    if (error == EWOULDBLOCK) return FileError::LockViolation;
    if (error == EISDIR) return FileError::AccessDenied;
    return fileErrorFromErrno(error, NameKind::Folder);
  }

  int folderOf(const OpenFile& file) { return file.folder >= 0 ? file.folder : current(); }

  // Opens the record file `name` of the current folder (found as openEntry
  // finds names) with `flags`, following only trusted links, into `file`.
  FileError openTrusted(std::string_view name, int flags, OpenFile& file) {
    if (current() < 0) return folderError();
    std::string found;
    FileError error = FileError::None;
    int fd = -1;
    posix_replacement::Target target;
    const auto open = [&](int withFlags) {
      const int opened = posix_replacement::openTrusted(current(), found, withFlags | O_NONBLOCK,
                                                        target, fd, file.info);
      errno = opened;
      return opened;
    };
    // Reading leaves even the file's access time as it was, where the system
    // lets this process ask for that.
    const auto openKeepingAccessTime = [&] {
      int opened = open(flags | posix::KeepAccessTime);
      if (opened == EPERM && posix::KeepAccessTime != 0) opened = open(flags);
      return opened;
    };
    if (!validName(name, found)) return fileErrorFromErrno(ENOENT, NameKind::File);
    int opened = openKeepingAccessTime();
    if (opened == ENOENT) {
      error = findIgnoringCase(current(), name, NameKind::File, found);
      if (error != FileError::None) return error;
      opened = openKeepingAccessTime();
    }
    if (opened == 0)
      opened = settle(fd, target.folder >= 0 ? target.folder : current(), target.name, file.info);
    if (opened != 0) {
      if (target.folder >= 0) ::close(target.folder);
      const FileError failed = fileErrorFromErrno(opened, NameKind::File);
      errno = opened;
      return failed;
    }
    file.fd = fd;
    file.folder = target.folder;
    file.name = std::move(target.name);
    return FileError::None;
  }

  // What a file opened without waiting needs before it is read: a folder is
  // no record file; a pipe is opened again for reading alone, waiting for
  // its writer as a read always did (the same pipe, or the open fails); a
  // device reads waiting. Returns 0 or an errno; `fd` is closed on failure.
  static int settle(int& fd, int folder, const std::string& name, const struct stat& info) {
    int error = 0;
    if (S_ISDIR(info.st_mode)) {
      error = EISDIR;
    } else if (S_ISFIFO(info.st_mode)) {
      // Closed first: while this run holds it, the pipe has a writer.
      ::close(fd);
      fd = retryOpenAt(folder, name.c_str(), O_RDONLY | O_NOFOLLOW);
      struct stat reopened {};
      if (fd < 0) return errno;
      if (::fstat(fd, &reopened) != 0 || !posix_replacement::sameFile(reopened, info))
        error = EWOULDBLOCK;  // another file in its place meanwhile
    } else if (!S_ISREG(info.st_mode)) {
      const int flags = ::fcntl(fd, F_GETFL);
      if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) error = errno;
    }
    if (error != 0) {
      ::close(fd);
      fd = -1;
    }
    return error;
  }

  // Puts the side file in the file's place: the two names swapped in one
  // step, the file then checked under the side file's name (the one read,
  // unchanged, and no writer at it since where a lease tells it) and swapped
  // back when it is not, so that a program that saved it meanwhile keeps
  // its save; otherwise removed. Where names cannot be swapped, the file is
  // checked and then replaced. Returns 0 or an errno (EWOULDBLOCK: the file
  // is not the one read, as it was).
  static int swapInPlace(OpenFile& file, int folder, bool leased) {
    const char* side = file.sideName.c_str();
    const char* name = file.name.c_str();
    // Whether the file found under `as` is the one read, as it was read: 0,
    // EWOULDBLOCK, or the errno of the look at it.
    const auto changedAs = [&](const char* as, bool sameName) {
      struct stat named {};
      if (::fstatat(folder, as, &named, AT_SYMLINK_NOFOLLOW) != 0) return errno;
      const bool intact = !changedSince(named, file.info, sameName) &&
                          stillHoldsWhatWasRead(file) &&
                          (!leased || posix::noWriterUnderLease(file.fd));
      return intact ? 0 : EWOULDBLOCK;
    };
    if (posix::exchangeNames(folder, side, name) != 0) {
      if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
      if (const int changed = changedAs(name, true); changed != 0) return changed;
      return ::renameat(folder, side, folder, name) == 0 ? 0 : errno;
    }
    if (changedAs(side, false) != 0) {
      // Swapped back, the side file (this run's again) goes as on any failure.
      if (posix::exchangeNames(folder, side, name) != 0) {
        // The file is left under the side file's name: it is not lost.
        file.sideName.clear();
      }
      return EWOULDBLOCK;
    }
    ::unlinkat(folder, side, 0);
    return 0;
  }

  // Whether a file changed too lately for its times to tell still holds
  // what was read of it.
  static bool stillHoldsWhatWasRead(const OpenFile& file) {
    if (!file.recent || !S_ISREG(file.info.st_mode)) return true;
    if (file.readPastKept) return false;
    std::string now(file.bytesRead.size(), '\0');
    std::size_t at = 0;
    while (at < now.size()) {
      const ssize_t got =
          ::pread(file.fd, now.data() + at, now.size() - at, static_cast<off_t>(at));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      at += static_cast<std::size_t>(got);
    }
    return now == file.bytesRead;
  }

  FileError keep(OpenFile& file, FileHandle& handle) {
    const FileError added = files_.add(file, handle);
    if (added != FileError::None) closeAll(file);
    return added;
  }

  // A rewrite that could not start: the side file goes (when it is this
  // run's), the file stays open for reading.
  FileError dropSide(OpenFile& file, int error, bool ours,
                     std::optional<FileError> as = std::nullopt) {
    if (file.side >= 0) {
      if (ours) ::unlinkat(folderOf(file), file.sideName.c_str(), 0);
      ::close(file.side);
      file.side = -1;
    }
    file.sideName.clear();
    return as ? *as : rewriteError(error);
  }

  // The side file removed and the file's descriptors closed.
  void discard(OpenFile& file) {
    if (file.side >= 0 && !file.sideName.empty())
      ::unlinkat(folderOf(file), file.sideName.c_str(), 0);
    closeAll(file);
  }

  // Drops a rewrite's side file and descriptors; returns the error given,
  // as the rewrite's failure.
  FileError abandon(OpenFile& file, int error) {
    discard(file);
    return rewriteError(error);
  }

  static void closeAll(OpenFile& file) {
    for (int* fd : {&file.side, &file.fd, &file.folder}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
  }

  static bool validName(std::string_view name, std::string& found) {
    found.assign(name);
    return !found.empty() && found.find('/') == std::string::npos &&
           found.find('\0') == std::string::npos;
  }

  // Whether `name`, which opened, may stand for an entry listed in other
  // letters: true where the same name in swapped case finds an entry too.
  // Spares the folder listing on file systems that tell case apart.
  static bool mayIgnoreCase(int folder, const std::string& name) {
    std::string swapped = name;
    bool changed = false;
    for (char& c : swapped) {
      const char folded = (c >= 'a' && c <= 'z')   ? static_cast<char>(c - 'a' + 'A')
                          : (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a')
                                                   : c;
      changed |= folded != c;
      c = folded;
    }
    struct stat info {};
    return changed && ::fstatat(folder, swapped.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
  }

  // Opens the entry for `name`: the exact name when it is there, otherwise
  // the first in byte order that matches without regard to case. `found`
  // gets the name used (`name` itself when nothing matches).
  int openEntry(int folder, std::string_view name, int flags, NameKind kind, std::string& found,
                FileError& error) {
    if (!validName(name, found)) {
      error = fileErrorFromErrno(ENOENT, kind);
      return -1;
    }
    const auto open = [&] {
      return kind == NameKind::Folder ? openTrustedFolderAt(folder, found.c_str())
                                      : retryOpenAt(folder, found.c_str(), flags);
    };
    int fd = open();
    if (fd < 0 && errno == ENOENT && name != "." && name != "..") {
      error = findIgnoringCase(folder, name, kind, found);
      if (error != FileError::None) return -1;
      fd = open();
    }
    if (fd < 0) error = fileErrorFromErrno(errno, kind);
    return fd;
  }

  // The name that the folder lists for `name`: `name` itself when it is
  // there, otherwise the first in byte order that matches without regard to
  // case. A folder's listing, looked in for folders (the track folders in
  // other letters), is read once in a run, however many entries it has.
  FileError findIgnoringCase(int folder, std::string_view name, NameKind kind, std::string& found) {
    std::vector<std::string> fresh;
    const std::vector<std::string>* names = &fresh;
    struct stat info {};
    if (kind == NameKind::Folder && ::fstat(folder, &info) == 0) {
      const auto key = std::make_pair(info.st_dev, info.st_ino);
      auto listed = folderListings_.find(key);
      if (listed == folderListings_.end()) {
        if (const FileError error = listFolder(folder, fresh); error != FileError::None)
          return error;
        listed = folderListings_.emplace(key, std::move(fresh)).first;
      }
      names = &listed->second;
    } else if (const FileError error = listFolder(folder, fresh); error != FileError::None) {
      return error;
    }
    const std::string* best = nullptr;
    for (const std::string& candidate : *names) {
      if (candidate == name) {
        best = &candidate;
        break;
      }
      if (sameNameIgnoringCase(candidate, name) && (!best || candidate < *best)) best = &candidate;
    }
    if (!best) return fileErrorFromErrno(ENOENT, kind);
    found = *best;
    return FileError::None;
  }

  static FileError listFolder(int folder, std::vector<std::string>& names) {
    const int listing = retryOpenAt(folder, ".", O_RDONLY | O_DIRECTORY);
    if (listing < 0) return fileErrorFromErrno(errno, NameKind::Folder);
    DIR* entries = ::fdopendir(listing);
    if (!entries) {
      const int error = errno;
      ::close(listing);
      return fileErrorFromErrno(error, NameKind::Folder);
    }
    errno = 0;
    while (const dirent* entry = ::readdir(entries)) names.emplace_back(entry->d_name);
    const int error = errno;
    ::closedir(entries);
    return fileErrorFromErrno(error, NameKind::Folder);
  }

  // A folder on the way from the starting folder down to the current one:
  // its descriptor, or -1 while it has not been opened (it is then reached
  // from the nearest opened folder above it by the names between).
  struct Level {
    int fd = -1;
    std::string name;
  };

  // A path of plain names whose folders all have exactly those names opens
  // in one call; anything else is walked name by name.
  bool descendAtOnce(std::string_view path) {
    std::vector<std::string_view> names;
    std::string joined;
    for (std::string_view rest = path;;) {
      const auto separator = rest.find('\\');
      const std::string_view name = rest.substr(0, separator);
      if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
          name.find('\0') != std::string_view::npos)
        return false;
      names.push_back(name);
      joined += (joined.empty() ? "" : "/") + std::string(name);
      if (separator == std::string_view::npos) break;
      rest.remove_prefix(separator + 1);
    }
    const int from = current();
    // A symbolic link on the way, or a name in other letters, takes the way
    // one name at a time.
    const int fd = from < 0 ? -1 : openFolderPathWithoutLinks(from, joined);
    if (fd < 0) return false;
    for (std::size_t i = 0; i + 1 < names.size(); ++i)
      folders_.push_back(Level{-1, std::string(names[i])});
    folders_.push_back(Level{fd, std::string(names.back())});
    return true;
  }

  // The descriptor of folders_[index], opening it first if need be; -1 when
  // it cannot be had.
  int opened(std::size_t index) {
    if (folders_[index].fd >= 0) return folders_[index].fd;
    std::size_t base = index;
    while (base > 0 && folders_[base].fd < 0) --base;
    if (folders_[base].fd < 0) return -1;
    std::string path;
    for (std::size_t i = base + 1; i <= index; ++i)
      path += (path.empty() ? "" : "/") + folders_[i].name;
    // Passed on the way down with no link on it (descendAtOnce): a link
    // there now is not followed.
    folders_[index].fd = openFolderPathWithoutLinks(folders_[base].fd, path);
    if (folders_[index].fd < 0 && errno == ENOSYS)
      folders_[index].fd = openFolderAt(folders_[base].fd, path.c_str());
    if (folders_[index].fd < 0) folderErrno_ = errno;
    return folders_[index].fd;
  }

  int current() { return opened(folders_.size() - 1); }

  std::vector<Level> folders_;  // from the starting folder down to the current one
  int folderErrno_ = 0;         // of the last folder open that failed
  std::map<std::pair<dev_t, ino_t>, std::vector<std::string>> folderListings_;
  OpenFileTable<OpenFile> files_;
};

}  // namespace

std::unique_ptr<FileSystem> makePosixFileSystem(const char* startFolder) {
  return std::make_unique<PosixFileSystem>(startFolder);
}

}  // namespace pitboard
