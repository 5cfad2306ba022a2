#include "platform/files/posix_file_system.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <string>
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
  int fd = -1;
  bool rewrite = false;
  std::string name;      // the record file's name as it is on disk
  std::string sideName;  // the side file holding the new contents
  // A rewrite's: the file being replaced, held open (and locked) until the
  // replacement; the folder of both files, -1 for the current folder (a
  // descriptor of its own where a symbolic link led elsewhere).
  int original = -1;
  struct stat originalInfo {};
  int folder = -1;
};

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
// flushed), and search-only where it may only be entered.
int openFolderAt(int folder, const char* name) {
  const int fd = retryOpenAt(folder, name, O_RDONLY | O_DIRECTORY);
  return fd < 0 && errno == EACCES ? retryOpenAt(folder, name, posix::SearchOnlyFolder) : fd;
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
    const auto fail = [&](FileError error) {
      for (const Level& level : added) ::close(level.fd);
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
          fail(FileError::None);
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
    if (current() < 0) return folderError();
    std::string found;
    FileError error = FileError::None;
    // Reading leaves even the file's access time as it was, where the system
    // lets this process ask for that.
    int fd =
        openEntry(current(), name, O_RDONLY | posix::KeepAccessTime, NameKind::File, found, error);
    if (fd < 0 && posix::KeepAccessTime != 0 && errno == EPERM)
      fd = openEntry(current(), name, O_RDONLY, NameKind::File, found, error);
    if (fd < 0) return error;
    return files_.add(OpenFile{fd, false, std::move(found), {}}, handle);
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
    return FileError::None;
  }

  FileError close(FileHandle handle) override {
    OpenFile* file = files_.find(handle);
    if (!file) return FileError::NoFreeHandle;
    const int fd = files_.take(handle).fd;
    // POSIX leaves the descriptor closed even when close reports an error.
    return ::close(fd) == 0 || errno == EINTR ? FileError::None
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

  FileError openForRewrite(std::string_view name, FileHandle& handle) override {
    if (current() < 0) return folderError();
    // The open for writing decides whether the file may be written at all,
    // as it would for a rewrite in place; the file itself is never written.
    OpenFile file;
    file.rewrite = true;
    FileError error = FileError::None;
    file.original = openEntry(current(), name, O_WRONLY, NameKind::File, file.name, error);
    if (file.original < 0) return error;
    const auto fail = [&](int errorNumber) {
      closeRewrite(file);
      return rewriteError(errorNumber);
    };
    // Where the file system ignores case, "records.txt" opens "RECORDS.TXT";
    // the rename names the entry as the folder lists it, since some file
    // systems (FAT through FUSE) give the replaced file the name asked for.
    // The file is held open under that name too: FUSE numbers a file by the
    // name it was reached by, and the checks below compare those numbers.
    if (mayIgnoreCase(current(), file.name)) {
      std::string listed;
      if (findIgnoringCase(current(), file.name, NameKind::File, listed) == FileError::None &&
          listed != file.name) {
        ::close(file.original);
        file.original = openEntry(current(), listed, O_WRONLY, NameKind::File, file.name, error);
        if (file.original < 0) return error;
      }
    }
    if (::fstat(file.original, &file.originalInfo) != 0) return fail(errno);
    if (const int locked = posix_replacement::lockExclusively(file.original); locked != 0)
      return fail(locked);
    if (const int located = locateTarget(file); located != 0) return fail(located);

    file.sideName = sideFileName(file.name);
    const int folder = folderOf(file);
    if (const int cleared = posix_replacement::clearStaleSideFile(folder, file.sideName);
        cleared != 0)
      return fail(cleared);
    file.fd = retryOpenAt(folder, file.sideName.c_str(), O_WRONLY | O_CREAT | O_EXCL,
                          file.originalInfo.st_mode & 0777);
    if (file.fd < 0) {
      const int created = errno;
      file.sideName.clear();  // not ours: never removed
      closeRewrite(file);
      // Made by another writer since the stale one was cleared.
      return created == EEXIST ? FileError::LockViolation : creationError(created);
    }
    if (const int locked = posix_replacement::lockAgainstRuns(file.fd); locked != 0)
      return abandon(file, locked);
    if (const int taken =
            posix_replacement::takeOverAttributes(file.fd, file.original, file.originalInfo);
        taken != 0)
      return abandon(file, taken);
    const FileError added = files_.add(file, handle);
    if (added != FileError::None) abandon(file, 0);
    return added;
  }

  FileError write(FileHandle handle, std::span<const std::uint8_t> bytes,
                  std::size_t& stored) override {
    stored = 0;
    OpenFile* file = files_.find(handle);
    if (!file || !file->rewrite) return FileError::AccessDenied;
    while (stored < bytes.size()) {
      const ssize_t put = ::write(file->fd, bytes.data() + stored, bytes.size() - stored);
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
    if (posix::flushToDisk(file.fd) != 0) return abandon(file, errno);
    // Another program may have put a file of its own in place meanwhile,
    // not knowing of the lock: its contents are not to be lost.
    struct stat named {};
    if (::fstatat(folder, file.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
      return abandon(file, errno);
    if (!posix_replacement::sameFile(named, file.originalInfo)) return abandon(file, EWOULDBLOCK);
    if (::renameat(folder, file.sideName.c_str(), folder, file.name.c_str()) != 0)
      return abandon(file, errno);
    // The side file's name is gone with the rename; its locks go with the
    // descriptors.
    replaced = true;
    file.sideName.clear();
    // The rename is durable only once the folder itself is on the disk. Some
    // file systems cannot flush a folder (EINVAL) and keep it all the same.
    const int flushed = flushFolder(folder);
    closeRewrite(file);
    return flushed == 0 ? FileError::None : fileErrorFromErrno(flushed, NameKind::Folder);
  }

  void abandonRewrite(FileHandle handle) override {
    OpenFile* file = files_.find(handle);
    if (!file || !file->rewrite) return;
    abandon(*file, 0);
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

  // Where a symbolic link stands for the file, the side file goes beside the
  // file it leads to and the rename replaces that one; the link stays.
  int locateTarget(OpenFile& file) {
    struct stat named {};
    if (::fstatat(current(), file.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (!S_ISLNK(named.st_mode))
      return posix_replacement::sameFile(named, file.originalInfo) ? 0 : EWOULDBLOCK;
    posix_replacement::Target target;
    const int followed = posix_replacement::followLinks(current(), file.name, target);
    file.folder = target.folder;
    file.name = target.name;
    if (followed != 0) return followed;
    if (::fstatat(folderOf(file), file.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
      return errno;
    return posix_replacement::sameFile(named, file.originalInfo) ? 0 : EWOULDBLOCK;
  }

  // Drops a rewrite's side file and descriptors; returns the error given,
  // as the rewrite's failure.
  FileError abandon(OpenFile& file, int error) {
    if (file.fd >= 0 && !file.sideName.empty())
      ::unlinkat(folderOf(file), file.sideName.c_str(), 0);
    closeRewrite(file);
    return error == 0 ? FileError::None : rewriteError(error);
  }

  static void closeRewrite(OpenFile& file) {
    for (int* fd : {&file.fd, &file.original, &file.folder}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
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
  static int openEntry(int folder, std::string_view name, int flags, NameKind kind,
                       std::string& found, FileError& error) {
    found.assign(name);
    if (found.empty() || found.find('/') != std::string::npos ||
        found.find('\0') != std::string::npos) {
      error = fileErrorFromErrno(ENOENT, kind);
      return -1;
    }
    const auto open = [&] {
      return kind == NameKind::Folder ? openFolderAt(folder, found.c_str())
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
  // there, otherwise the first in byte order that matches without regard to case.
  static FileError findIgnoringCase(int folder, std::string_view name, NameKind kind,
                                    std::string& found) {
    const int listing = retryOpenAt(folder, ".", O_RDONLY | O_DIRECTORY);
    if (listing < 0) return fileErrorFromErrno(errno, NameKind::Folder);
    DIR* entries = ::fdopendir(listing);
    if (!entries) {
      const int error = errno;
      ::close(listing);
      return fileErrorFromErrno(error, NameKind::Folder);
    }
    std::optional<std::string> best;
    errno = 0;
    while (const dirent* entry = ::readdir(entries)) {
      const std::string_view candidate(entry->d_name);
      if (candidate == name) {
        best = std::string(candidate);
        break;
      }
      if (sameNameIgnoringCase(candidate, name) && (!best || candidate < *best))
        best = std::string(candidate);
    }
    const int error = errno;
    ::closedir(entries);
    if (error != 0) return fileErrorFromErrno(error, NameKind::Folder);
    if (!best) return fileErrorFromErrno(ENOENT, kind);
    found = std::move(*best);
    return FileError::None;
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
    const int fd = from < 0 ? -1 : openFolderAt(from, joined.c_str());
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
    folders_[index].fd = openFolderAt(folders_[base].fd, path.c_str());
    if (folders_[index].fd < 0) folderErrno_ = errno;
    return folders_[index].fd;
  }

  int current() { return opened(folders_.size() - 1); }

  std::vector<Level> folders_;  // from the starting folder down to the current one
  int folderErrno_ = 0;         // of the last folder open that failed
  OpenFileTable<OpenFile> files_;
};

}  // namespace

std::unique_ptr<FileSystem> makePosixFileSystem(const char* startFolder) {
  return std::make_unique<PosixFileSystem>(startFolder);
}

}  // namespace pitboard
