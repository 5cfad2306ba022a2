#include "platform/posix_file_system.hpp"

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

#include "platform/file_names.hpp"
#include "platform/open_file_table.hpp"
#include "platform/posix_system_calls.hpp"

namespace pitboard {

FileError fileErrorFromErrno(int error, LookupKind kind) {
  switch (error) {
    case 0: return FileError::None;
    case ENOENT: return kind == LookupKind::File ? FileError::NoSuchFile : FileError::NoSuchPath;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return FileError::NoSuchPath;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST: return FileError::AccessDenied;
    case ETXTBSY:
    case EBUSY: return FileError::SharingViolation;
    case EAGAIN: return FileError::LockViolation;
    case EMFILE:
    case ENFILE: return FileError::NoFreeHandle;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return FileError::DiskFull;
    case EROFS: return FileError::WriteProtected;
    case ENXIO:
    case ENODEV: return FileError::UnknownUnit;
    case posix::NoMediumError: return FileError::NotReady;
    case posix::UnknownMediumError: return FileError::UnknownMedia;
    default: return FileError::DeviceFailure;
  }
}

namespace {

struct OpenFile {
  int fd = -1;
  bool rewrite = false;
  std::string name;      // the record file's name as it is on disk
  std::string sideName;  // the side file holding the new contents
};

int retryOpenAt(int folder, const char* name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::openat(folder, name, flags | O_CLOEXEC | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

class PosixFileSystem final : public FileSystem {
 public:
  explicit PosixFileSystem(const char* startFolder)
      : folders_{{::open(startFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC), "."}} {}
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
    if (folders_.front().fd < 0) return FileError::NoSuchPath;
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
        if (folder < 0) return fail(FileError::NoSuchPath);
        const int next = openEntry(folder, name, O_RDONLY | O_DIRECTORY, LookupKind::Folder, found, error);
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
    folders_.insert(folders_.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    return FileError::None;
  }

  FileError openForReading(std::string_view name, FileHandle& handle) override {
    if (current() < 0) return FileError::NoSuchPath;
    std::string found;
    FileError error = FileError::None;
    const int fd = openEntry(current(), name, O_RDONLY, LookupKind::File, found, error);
    if (fd < 0) return error;
    return files_.add(OpenFile{fd, false, std::move(found), {}}, handle);
  }

  FileError read(FileHandle handle, std::span<std::uint8_t> buffer, std::size_t& delivered) override {
    delivered = 0;
    OpenFile* file = files_.find(handle);
    if (!file) return FileError::NoFreeHandle;
    ssize_t got;
    do {
      got = ::read(file->fd, buffer.data(), buffer.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0) return fileErrorFromErrno(errno, LookupKind::File);
    delivered = static_cast<std::size_t>(got);
    return FileError::None;
  }

  FileError close(FileHandle handle) override {
    OpenFile* file = files_.find(handle);
    if (!file) return FileError::NoFreeHandle;
    const int fd = files_.take(handle).fd;
    // POSIX leaves the descriptor closed even when close reports an error.
    return ::close(fd) == 0 || errno == EINTR ? FileError::None : fileErrorFromErrno(errno, LookupKind::File);
  }

  FileError createFile(std::string_view name) override {
    if (current() < 0) return FileError::NoSuchPath;
    std::string found;
    FileError error = FileError::None;
    int fd = openEntry(current(), name, O_WRONLY | O_TRUNC, LookupKind::File, found, error);
    if (fd < 0 && error == FileError::NoSuchFile) {
      fd = retryOpenAt(current(), found.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
      if (fd < 0) return creationError(errno);
    }
    if (fd < 0) return error;
    return ::close(fd) == 0 || errno == EINTR ? FileError::None : fileErrorFromErrno(errno, LookupKind::File);
  }

  FileError openForRewrite(std::string_view name, FileHandle& handle) override {
    if (current() < 0) return FileError::NoSuchPath;
    // The open for writing decides whether the file may be written at all,
    // as it would for a rewrite in place; the file itself is left alone.
    std::string found;
    FileError error = FileError::None;
    const int original = openEntry(current(), name, O_WRONLY, LookupKind::File, found, error);
    if (original < 0) return error;
    struct stat info {};
    const bool known = ::fstat(original, &info) == 0;
    const int statError = errno;
    ::close(original);
    if (!known) return fileErrorFromErrno(statError, LookupKind::File);
    // Where the file system ignores case, "records.txt" opens "RECORDS.TXT";
    // the rename names the entry as the folder lists it, since some file
    // systems (FAT through FUSE) give the replaced file the name asked for.
    if (mayIgnoreCase(current(), found)) {
      if (std::string listed; findIgnoringCase(current(), found, LookupKind::File, listed) == FileError::None)
        found = std::move(listed);
    }

    std::string side = sideFileName(found);
    if (::unlinkat(current(), side.c_str(), 0) != 0 && errno != ENOENT)
      return fileErrorFromErrno(errno, LookupKind::File);
    const mode_t mode = info.st_mode & 07777;
    const int fd = retryOpenAt(current(), side.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
    if (fd < 0) return creationError(errno);
    if (const int error = takeOverPermissions(fd, info); error != 0) {
      ::close(fd);
      ::unlinkat(current(), side.c_str(), 0);
      return fileErrorFromErrno(error, LookupKind::File);
    }
    const auto added = files_.add(OpenFile{fd, true, std::move(found), side}, handle);
    if (added != FileError::None) {
      ::close(fd);
      ::unlinkat(current(), side.c_str(), 0);
    }
    return added;
  }

  FileError write(FileHandle handle, std::span<const std::uint8_t> bytes, std::size_t& stored) override {
    stored = 0;
    OpenFile* file = files_.find(handle);
    if (!file || !file->rewrite) return FileError::AccessDenied;
    while (stored < bytes.size()) {
      const ssize_t put = ::write(file->fd, bytes.data() + stored, bytes.size() - stored);
      if (put < 0) {
        if (errno == EINTR) continue;
        return fileErrorFromErrno(errno, LookupKind::File);
      }
      if (put == 0) return FileError::DiskFull;
      stored += static_cast<std::size_t>(put);
    }
    return FileError::None;
  }

  FileError commitRewrite(FileHandle handle) override {
    OpenFile* file = files_.find(handle);
    if (!file || !file->rewrite) return FileError::AccessDenied;
    OpenFile taken = files_.take(handle);
    int error = posix::flushToDisk(taken.fd) == 0 ? 0 : errno;
    if (::close(taken.fd) != 0 && error == 0 && errno != EINTR) error = errno;
    if (error == 0 && ::renameat(current(), taken.sideName.c_str(), current(), taken.name.c_str()) != 0)
      error = errno;
    if (error != 0) {
      ::unlinkat(current(), taken.sideName.c_str(), 0);
      return fileErrorFromErrno(error, LookupKind::File);
    }
    // The rename is durable only once the folder itself is on the disk. Some
    // file systems cannot flush a folder (EINVAL); the rename stands anyway.
    if (::fsync(current()) != 0 && errno != EINVAL && errno != EROFS)
      return fileErrorFromErrno(errno, LookupKind::File);
    return FileError::None;
  }

  void abandonRewrite(FileHandle handle) override {
    OpenFile* file = files_.find(handle);
    if (!file || !file->rewrite) return;
    ::close(file->fd);
    ::unlinkat(current(), file->sideName.c_str(), 0);
    files_.take(handle);
  }

 private:
  static FileError creationError(int error) {
    return (error == ENOSPC || error == EDQUOT) ? FileError::NoRoomForEntry
                                                : fileErrorFromErrno(error, LookupKind::File);
  }

  // Gives a new file the old one's permissions and, where allowed, owner;
  // returns the errno of a failure, or 0. Only what differs is changed: file
  // systems without permissions of their own (FAT through FUSE, for one)
  // refuse even a change to the bits that they give every file.
  static int takeOverPermissions(int fd, const struct stat& old) {
    struct stat now {};
    if (::fstat(fd, &now) != 0) return errno;
    const mode_t mode = old.st_mode & 07777;
    if ((now.st_mode & 07777) != mode && ::fchmod(fd, mode) != 0) return errno;
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0 &&
        errno != EPERM)
      return errno;
    return 0;
  }

  // Whether `name`, which opened, may stand for an entry listed in other
  // letters: true where the same name in swapped case finds an entry too.
  // Spares the folder listing on file systems that tell case apart.
  static bool mayIgnoreCase(int folder, const std::string& name) {
    std::string swapped = name;
    bool changed = false;
    for (char& c : swapped) {
      const char folded = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A')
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
  static int openEntry(int folder, std::string_view name, int flags, LookupKind kind, std::string& found,
                       FileError& error) {
    found.assign(name);
    if (found.empty() || found.find('/') != std::string::npos || found.find('\0') != std::string::npos) {
      error = fileErrorFromErrno(ENOENT, kind);
      return -1;
    }
    int fd = retryOpenAt(folder, found.c_str(), flags);
    if (fd < 0 && errno == ENOENT && name != "." && name != "..") {
      error = findIgnoringCase(folder, name, kind, found);
      if (error != FileError::None) return -1;
      fd = retryOpenAt(folder, found.c_str(), flags);
    }
    if (fd < 0) error = fileErrorFromErrno(errno, kind);
    return fd;
  }

  // The name that the folder lists for `name`: `name` itself when it is
  // there, otherwise the first in byte order that matches without regard to case.
  static FileError findIgnoringCase(int folder, std::string_view name, LookupKind kind, std::string& found) {
    const int listing = retryOpenAt(folder, ".", O_RDONLY | O_DIRECTORY);
    if (listing < 0) return fileErrorFromErrno(errno, LookupKind::Folder);
    DIR* entries = ::fdopendir(listing);
    if (!entries) {
      const int error = errno;
      ::close(listing);
      return fileErrorFromErrno(error, LookupKind::Folder);
    }
    std::optional<std::string> best;
    errno = 0;
    while (const dirent* entry = ::readdir(entries)) {
      const std::string_view candidate(entry->d_name);
      if (candidate == name) {
        best = std::string(candidate);
        break;
      }
      if (sameNameIgnoringCase(candidate, name) && (!best || candidate < *best)) best = std::string(candidate);
    }
    const int error = errno;
    ::closedir(entries);
    if (error != 0) return fileErrorFromErrno(error, LookupKind::Folder);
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
    const int fd = from < 0 ? -1 : retryOpenAt(from, joined.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    for (std::size_t i = 0; i + 1 < names.size(); ++i) folders_.push_back(Level{-1, std::string(names[i])});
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
    for (std::size_t i = base + 1; i <= index; ++i) path += (path.empty() ? "" : "/") + folders_[i].name;
    folders_[index].fd = retryOpenAt(folders_[base].fd, path.c_str(), O_RDONLY | O_DIRECTORY);
    return folders_[index].fd;
  }

  int current() { return opened(folders_.size() - 1); }

  std::vector<Level> folders_;  // from the starting folder down to the current one
  OpenFileTable<OpenFile> files_;
};

}  // namespace

std::unique_ptr<FileSystem> makePosixFileSystem(const char* startFolder) {
  return std::make_unique<PosixFileSystem>(startFolder);
}

}  // namespace pitboard
